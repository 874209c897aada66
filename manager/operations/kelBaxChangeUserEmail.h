// Asking for a new e-mail address: nothing changes until the key mailed to it is confirmed.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Characters of a confirmation key, drawn from the alphabet of the key suboption.
inline constexpr std::uint64_t kelBaxEmailChangeKeyLength = 32;

// By the account itself or by a caller whose profile number is smaller than its. email must equal
// confirmation, be a valid address and belong to no account. A fresh key is drawn, its SHA-512
// encoding kept with the address for 72 hours in the pending e-mail changes (replacing an older
// request of the account), and the key is mailed to the new address.
//
// Codes in order: 1; 23 (the addresses differ); 8 (not a valid address); codes of the store's change
// and of its reads; 41; 44; 50 (address taken); codes of the store's reads, of the random
// source and the encoder; 30; codes of the stage and the commit; 36 when the mail is refused (the
// pending change stays; a new request replaces it).
kelBaxErrorType KelBaxChangeUserEmail(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                      const char *nickname, const char *email, const char *confirmation);
