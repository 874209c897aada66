// Unlocking an account, or, by its owner, asking for it.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

enum kelBaxUnlockOutcomeType : std::uint32_t {
  kelBaxAccountUnlocked = 0,
  // The owner asked; a second request keeps the time of the first.
  kelBaxUnlockingRequested = 1,
};

// callerNickname is the account whose password has just been checked: the login either succeeded or
// answered kelBaxAccountLocked, which only the right password reaches. When it names the account
// itself, its unlocking request is recorded (no mail); otherwise the caller's profile number must be
// smaller than the account's, and the lock (with any request) is removed and the owner mailed.
//
// Codes in order: 1; codes of the store's change and of its reads; 41; 44 (no rights over
// another account); codes of the store's reads; 69 (not locked); codes of the stage and the
// commit; 36 when the mail is refused (the account stays unlocked). outcome is set on success.
kelBaxErrorType KelBaxUnlockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname, kelBaxUnlockOutcomeType *outcome);
