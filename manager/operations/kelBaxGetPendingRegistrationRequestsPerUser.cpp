#include "kelBaxGetPendingRegistrationRequestsPerUser.h"

#include <algorithm>

#include "kelBaxRequests.h"

kelBaxErrorType KelBaxGetPendingRegistrationRequestsPerUser(const kelBaxConfigurationOptionsType *configuration,
                                                            const char *friendNickname,
                                                            std::vector<kelBaxUserDataType> &result) {
  if (configuration == nullptr || friendNickname == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  if (requests.empty())
    return kelBaxNoPendingRequests;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  if (users.empty())
    return kelBaxSystemNotConfigured;

  const auto friendAccount = std::find_if(users.begin(), users.end(), [&](const kelBaxUserDataType &account) {
    return account.nickname == friendNickname;
  });
  if (friendAccount == users.end())
    return kelBaxUserNotFound;
  const std::uint64_t friendId = friendAccount->userId;

  std::vector<kelBaxUserDataType> requesters;
  for (kelBaxUserDataType &account : users) {
    const bool waiting = std::any_of(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &request) {
      return request.friendId == friendId && request.userId == account.userId;
    });
    if (waiting)
      requesters.push_back(std::move(account));
  }
  result = std::move(requesters);
  return kelBaxOk;
}
