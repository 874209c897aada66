// The requesters waiting for one friend's decision.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"

// The accounts whose pending request names the friend of nickname friendNickname, in users-file
// order, each once. Read only (the requests file is created empty when missing).
// Codes in order: 1; those of KelBaxGetRequestList; 54 (no request at all); those of KelBaxGetUsers;
// 52 (no account); 41 (no such friend). result is set only on success, possibly to an empty list.
kelBaxErrorType KelBaxGetPendingRegistrationRequestsPerUser(const kelBaxConfigurationOptionsType *configuration,
                                                            const char *friendNickname,
                                                            std::vector<kelBaxUserDataType> &result);
