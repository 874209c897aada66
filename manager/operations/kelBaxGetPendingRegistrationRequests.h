// The requesters of every pending registration request.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// The accounts that have a pending request, in store order, each once. Read only (the requests
// file is created empty when missing).
// Codes in order: 1; those of the store's snapshot and its requests; 54 (no request at all); those of its accounts;
// 52 (no account). result is set only on success.
kelBaxErrorType KelBaxGetPendingRegistrationRequests(const kelBaxConfigurationOptionsType *configuration,
                                                     std::vector<kelBaxUserDataType> &result);
