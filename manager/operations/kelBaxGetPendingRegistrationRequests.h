// The requesters of every pending registration request.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"

// The accounts that have a pending request, in users-file order, each once. Read only (the requests
// file is created empty when missing).
// Codes in order: 1; those of KelBaxGetRequestList; 54 (no request at all); those of KelBaxGetUsers;
// 52 (no account). result is set only on success.
kelBaxErrorType KelBaxGetPendingRegistrationRequests(const kelBaxConfigurationOptionsType *configuration,
                                                     std::vector<kelBaxUserDataType> &result);
