// Locking an account: from then on every login of it fails with kelBaxAccountLocked.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// callerNickname is the account that has just logged in. The account gets its line in the
// locked-users file (lock time now, no unlocking request) and a mail.
//
// Codes in order: 1; codes of the store's change and of its reads; 41 (no such account, or the
// caller's is gone); 44 (the administrator's account, or the caller's profile number is not smaller
// than the account's); codes of the store's reads; 68 (already locked); codes of the stage and the
// commit; 36 when the mail is refused (the lock stays).
kelBaxErrorType KelBaxLockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                               const char *nickname);
