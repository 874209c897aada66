/*
 * Lists the accounts waiting for one friend: a single read collects requests and accounts, the
 * friend's nickname is turned into an id, and the requests are narrowed to that id before their
 * requesters are picked.
 */
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"

#include <algorithm>

#include "kelBaxPendingRequesters.h"

kelBaxErrorType KelBaxGetPendingRegistrationRequestsPerUser(const kelBaxConfigurationOptionsType *configuration,
                                                            const char *friendNickname,
                                                            std::vector<kelBaxUserDataType> &result) {
  if (configuration == nullptr || friendNickname == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxRequestDataType> requests;
  std::vector<kelBaxUserDataType> users;
  const std::string_view friendName = friendNickname;
  // The callback asks for the friend's own account too, so the lookup below needs no second read.
  if (const kelBaxErrorType code =
          KelBaxReadPendingRequests(configuration, requests, users,
                                    [&](const kelBaxUserLineView &account) { return account.nickname == friendName; });
      code != kelBaxOk)
    return code;

  const auto friendAccount = std::find_if(users.begin(), users.end(), [&](const kelBaxUserDataType &account) {
    return account.nickname == friendNickname;
  });
  if (friendAccount == users.end())
    return kelBaxUserNotFound;
  const std::uint64_t friendId = friendAccount->userId;

  // With friendId 7, requests naming 7, 9 and 7 shrink to two; none left is still a success.
  std::erase_if(requests, [friendId](const kelBaxRequestDataType &request) { return request.friendId != friendId; });
  result = KelBaxSelectRequesters(users, requests);
  return kelBaxOk;
}
