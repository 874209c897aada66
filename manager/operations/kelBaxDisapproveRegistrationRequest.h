// The friend refuses a registration request: the requester's account and the request go.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Removes the requester's account and the first request that names both the requester and the
// friend (by nickname) in one commit of the store, and mails the requester at the address the
// account had. Codes in order: 1; those of the store's change; those of
// its reads; 56 (no friend); 41 (no requester); 55 (no such request);
// 30 (a record the files cannot hold); 29 (the commit failed; nothing changed); 36 (mail refused, the
// disapproval stands).
kelBaxErrorType KelBaxDisapproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                    const char *friendNickname, const char *requesterNickname);

// The requester's mail of a refusal, naming the friend by full name.
std::string KelBaxDisapprovalMailBody(const std::string &friendName);
