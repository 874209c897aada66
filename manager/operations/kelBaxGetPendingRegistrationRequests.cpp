/*
 * Runs KelBaxReadPendingRequests and hands what it loaded to KelBaxSelectRequesters. Both work on
 * local vectors, so a failure leaves result as the caller passed it.
 */
#include "kelBaxGetPendingRegistrationRequests.h"

#include "kelBaxPendingRequesters.h"

kelBaxErrorType KelBaxGetPendingRegistrationRequests(const kelBaxConfigurationOptionsType *configuration,
                                                     std::vector<kelBaxUserDataType> &result) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxRequestDataType> requests;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxReadPendingRequests(configuration, requests, users); code != kelBaxOk)
    return code;
  result = KelBaxSelectRequesters(users, requests);
  return kelBaxOk;
}
