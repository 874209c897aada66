// The requesters waiting for one friend's decision.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// The accounts whose pending request names the friend of nickname friendNickname, in users-file
// order, each once. Read only (the requests file is created empty when missing).
// Codes in order: 1; those of the store's snapshot and its requests; 54 (no request at all); those of its accounts;
// 52 (no account); 41 (no such friend). result is set only on success, possibly to an empty list.
kelBaxErrorType KelBaxGetPendingRegistrationRequestsPerUser(const kelBaxConfigurationOptionsType *configuration,
                                                            const char *friendNickname,
                                                            std::vector<kelBaxUserDataType> &result);
