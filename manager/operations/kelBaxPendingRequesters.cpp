#include "kelBaxPendingRequesters.h"

#include <algorithm>

#include "kelBaxStoreReadLock.h"

kelBaxErrorType KelBaxReadPendingRequests(const kelBaxConfigurationOptionsType *configuration,
                                          std::vector<kelBaxRequestDataType> &requests,
                                          std::vector<kelBaxUserDataType> &users,
                                          const kelBaxUsersFileRewrite::keepType &alsoKeep) {
  // Both files as one state, never across a commit.
  const kelBaxStoreReadLock readLock(configuration);
  if (readLock.code() != kelBaxOk)
    return readLock.code();
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  if (requests.empty())
    return kelBaxNoPendingRequests;
  std::vector<std::uint64_t> requesters;
  for (const kelBaxRequestDataType &request : requests)
    requesters.push_back(request.userId);
  std::sort(requesters.begin(), requesters.end());
  std::size_t accounts = 0;
  if (const kelBaxErrorType code = KelBaxGetUsersWhere(
          configuration,
          [&](std::size_t index, const kelBaxUserLineView &account) {
            accounts = index + 1;
            const bool wanted = alsoKeep && alsoKeep(index, account);
            return wanted || std::binary_search(requesters.begin(), requesters.end(), account.userId);
          },
          &users);
      code != kelBaxOk)
    return code;
  if (accounts == 0)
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
