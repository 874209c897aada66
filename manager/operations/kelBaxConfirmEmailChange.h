// Confirming a requested e-mail address with the key mailed to it.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// By the account itself only. key must encode to the account's pending change and the change must
// not have expired; the new address must still belong to no other account. Then the account's
// address changes, the pending change goes (in the same commit), and the old address is told.
//
// Codes in order: 1; codes of the store's change and of its reads; 41; 44 (another account);
// codes of the store's reads; 71 (no pending change); 73 (the caller's source has failed too
// often, kelBaxLoginThrottle.h: the key is not checked); 38 (wrong key, counted against the source
// like a failed login; both answered after the failed-login wait); 72 (expired); 50 (address taken
// meanwhile); 30; codes of the stages and the commit; 36 when the mail is refused (the address stays
// changed).
kelBaxErrorType KelBaxConfirmEmailChange(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname, const char *key);
