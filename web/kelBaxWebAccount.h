// The signed-in person's own account, as the account pages show it and act on it: the few records
// of the store that concern that one account, read in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

struct kelBaxWebAccountType {
  // The stored fields but the password's encoding, which no page needs.
  kelBaxUserDataType account;
  bool locked = false;
  // The address a pending e-mail change moves to, while its key is still valid.
  std::optional<std::string> pendingEmail;
  // A change was asked for, but its key has expired.
  bool pendingExpired = false;
};

// nickname's account (the first that carries it, as the login finds it), its lock and its pending
// e-mail change, from one snapshot of the store. 41 when the account is gone; the codes of the
// snapshot's open and of its reads (the file store: 34 for a bad line before the account's).
kelBaxErrorType KelBaxReadWebAccount(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                     kelBaxWebAccountType &found);
