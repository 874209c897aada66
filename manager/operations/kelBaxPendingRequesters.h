// What the pending-registration queries share: reading the requests and their accounts from one
// snapshot of the store, and picking the requesters.
#pragma once

#include <functional>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// Says whether an account is wanted besides the requesters.
using kelBaxAlsoKeepType = std::function<bool(const kelBaxUserLineView &)>;

// Reads the requests (the file store makes its requests file empty when missing), then the
// accounts, of which users gets those that a request names as requester and those alsoKeep selects,
// in store order. Codes in order: those of the snapshot's open and of its requests; 54 (no request
// at all); those of its accounts; 52 (no account).
kelBaxErrorType KelBaxReadPendingRequests(const kelBaxConfigurationOptionsType *configuration,
                                          std::vector<kelBaxRequestDataType> &requests,
                                          std::vector<kelBaxUserDataType> &users,
                                          const kelBaxAlsoKeepType &alsoKeep = {});

// The accounts of users that one of requests names as its requester, in store order, each once.
// They are moved out of users.
std::vector<kelBaxUserDataType> KelBaxSelectRequesters(std::vector<kelBaxUserDataType> &users,
                                                       const std::vector<kelBaxRequestDataType> &requests);
