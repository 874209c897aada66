// Changing the password of an account: one's own, or, for a holder of profile 2, anyone's.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxProfiles.h"
#include "kelBaxSecret.h"

// administratorNickname null or empty: own-password mode, where currentPassword must be the
// account's stored encoding exactly as the store holds it (as the login hands it back).
// Otherwise administratorNickname names the acting user, who must hold profile 2, and
// currentPassword is ignored (it may be null). newPassword and confirmation are clear text; the
// stored form is their encoding with the configured default method.
//
// Codes in order of the checks: 1 (nickname, newPassword, confirmation or, in own-password mode,
// currentPassword missing); codes of the store's change (its open before the accounts are read) and
// of its stream of accounts; 44 (acting user's profile not 2, as soon as the scan in store order
// meets that record); 41 (no target, or no acting user); 14 (confirmation differs); codes of the
// encoder (11 for a new password outside 6 to 32 password characters); 42 (wrong current password);
// 30 (a record the store cannot hold); codes of the commit, after which nothing has changed on
// failure. Where a nickname is held twice (a hand-edited users file) the last account of the target
// nickname met is the one changed; a store with unique nicknames holds one of each.
kelBaxErrorType KelBaxChangeUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                         const char *administratorNickname, const char *nickname,
                                         const char *currentPassword, const kelBaxSecret *newPassword,
                                         const kelBaxSecret *confirmation);
