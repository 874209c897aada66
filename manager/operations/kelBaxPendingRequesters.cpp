#include "kelBaxPendingRequesters.h"

#include <algorithm>

#include "kelBaxStoreLock.h"

kelBaxErrorType KelBaxReadPendingRequests(const kelBaxConfigurationOptionsType *configuration,
                                          std::vector<kelBaxRequestDataType> &requests,
                                          std::vector<kelBaxUserDataType> &users) {
  // Both files as one state, never across a commit.
  const kelBaxStoreReadLock readLock(configuration);
  if (readLock.code() != kelBaxOk)
    return readLock.code();
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  if (requests.empty())
    return kelBaxNoPendingRequests;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  if (users.empty())
    return kelBaxSystemNotConfigured;
  return kelBaxOk;
}

std::vector<kelBaxUserDataType> KelBaxSelectRequesters(std::vector<kelBaxUserDataType> &users,
                                                       const std::vector<kelBaxRequestDataType> &requests) {
  std::vector<kelBaxUserDataType> requesters;
  for (kelBaxUserDataType &account : users) {
    const bool waiting = std::any_of(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &request) {
      return request.userId == account.userId;
    });
    if (waiting)
      requesters.push_back(std::move(account));
  }
  return requesters;
}
