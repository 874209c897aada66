#include "kelBaxGetPendingRegistrationRequests.h"

#include <algorithm>

#include "kelBaxRequests.h"

kelBaxErrorType KelBaxGetPendingRegistrationRequests(const kelBaxConfigurationOptionsType *configuration,
                                                     std::vector<kelBaxUserDataType> &result) {
  if (configuration == nullptr)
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

  std::vector<kelBaxUserDataType> requesters;
  for (kelBaxUserDataType &account : users) {
    const bool waiting = std::any_of(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &request) {
      return request.userId == account.userId;
    });
    if (waiting)
      requesters.push_back(std::move(account));
  }
  result = std::move(requesters);
  return kelBaxOk;
}
