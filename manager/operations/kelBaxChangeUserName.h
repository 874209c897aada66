// Correcting the full name of an account; its nickname stays.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// By the account itself or by a caller whose profile number is smaller than its. name must equal
// confirmation and be a name a new account could have: 1 to 32 letters and blanks from which a
// nickname can be derived.
//
// Codes in order: 1; 22 (name and confirmation differ); 9 (not a valid name); codes of the
// store's change and of its reads; 41; 44; 30; codes of the stage and the commit.
kelBaxErrorType KelBaxChangeUserName(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                     const char *nickname, const char *name, const char *confirmation);
