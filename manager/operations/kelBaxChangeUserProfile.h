// Changing the profile of an account.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// By a caller whose profile number is smaller than the account's; never for the administrator's
// account. The new profile may not be smaller than the caller's own (nobody hands out more rights
// than he holds), nor 1 (the administrator's alone), nor 4 (the mark of a registration awaiting
// approval).
//
// Codes in order: 1; codes of the store's change and of its reads; 41; 44; 25; 30; codes of the
// stage and the commit.
kelBaxErrorType KelBaxChangeUserProfile(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname, std::uint64_t profile);
