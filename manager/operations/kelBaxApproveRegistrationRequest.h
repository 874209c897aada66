// The friend accepts a registration request: the requester's account may log in from now on.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Deletes the first request that names both the requester and the friend (by nickname) and mails
// the requester. The users file is not touched.
// Codes in order: 1; the store's change's; those of its reads; 56 (no friend);
// 41 (no requester); 55 (no such request); 29 (requests file not written, nothing changed);
// 36 (mail refused, the approval stands).
kelBaxErrorType KelBaxApproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                 const char *friendNickname, const char *requesterNickname);
