// The friend refuses a registration request: the requester's account and the request go.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Removes the requester's account, then the first request that names both the requester and the
// friend (by nickname), and mails the requester at the address the account had. When the request
// cannot be removed, the account is put back, so the request never outlives its account.
// Codes in order: 1; the lock's; those of KelBaxGetRequestList and KelBaxGetUsers; 56 (no friend);
// 41 (no requester); 55 (no such request); those of KelBaxWriteUsersFile; 29 (requests file not
// written, nothing changed); 36 (mail refused, the disapproval stands).
kelBaxErrorType KelBaxDisapproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                    const char *friendNickname, const char *requesterNickname);
