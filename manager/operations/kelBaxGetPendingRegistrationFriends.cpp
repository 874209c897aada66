#include "kelBaxGetPendingRegistrationFriends.h"

#include <algorithm>

#include "kelBaxPendingRequesters.h"

kelBaxErrorType KelBaxGetPendingRegistrationFriends(const kelBaxConfigurationOptionsType *configuration,
                                                    std::vector<kelBaxPendingRegistrationType> &result) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxRequestDataType> requests;
  std::vector<kelBaxUserDataType> users;
  // The friends are read in the same pass as the requesters; the requests are read before any account.
  std::vector<std::uint64_t> friends;
  const kelBaxErrorType code =
      KelBaxReadPendingRequests(configuration, requests, users, [&](const kelBaxUserLineView &account) {
        if (friends.empty() && !requests.empty()) {
          for (const kelBaxRequestDataType &request : requests)
            friends.push_back(request.friendId);
          std::sort(friends.begin(), friends.end());
        }
        return std::binary_search(friends.begin(), friends.end(), account.userId);
      });
  if (code != kelBaxOk)
    return code;
  const auto nicknameOf = [&](std::uint64_t userId) -> std::string {
    // The first account that carries the id, as every lookup by id in the users file finds it.
    const auto account =
        std::find_if(users.begin(), users.end(), [&](const kelBaxUserDataType &user) { return user.userId == userId; });
    return account != users.end() ? account->nickname : std::string();
  };
  std::vector<kelBaxPendingRegistrationType> found;
  for (const kelBaxUserDataType &account : users)
    for (const kelBaxRequestDataType &request : requests)
      if (request.userId == account.userId) {
        kelBaxPendingRegistrationType &entry = found.emplace_back();
        entry.requester = account;
        entry.requester.password.clear();
        entry.friendNickname = nicknameOf(request.friendId);
        entry.expirationTime = request.expirationTime;
      }
  result = std::move(found);
  return kelBaxOk;
}
