// What the administration pages know of one account before they act on it: the signed-in caller and
// the account, their locks, and which of the maintenance operations the caller may call on it. The
// operations decide again when called; this only chooses what a page offers.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

struct kelBaxAccountStandingType {
  kelBaxUserDataType caller;
  // Without its password encoding, which no page shows.
  kelBaxUserDataType account;
  // The account has no password yet: an invitation not accepted.
  bool awaitingAcceptance = false;
  bool callerLocked = false;
  bool accountLocked = false;
  // Seconds since the epoch; 0 when not locked or not asked.
  std::uint64_t lockTime = 0;
  std::uint64_t unlockRequestTime = 0;
};

// Reads, in one snapshot of the store, the first account of each nickname (as the maintenance
// operations take them), each lookup stopping at its account; then the locks. nickname may be null or
// empty for the caller alone (account stays empty).
//
// Codes in order: 1; codes of the snapshot's open; of its lookups (2, 3, 29, 34 for the file store);
// 41 (the caller's account or the account is not there); codes of its locks. standing is set only
// on success.
kelBaxErrorType KelBaxGetAccountStanding(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname,
                                         kelBaxAccountStandingType *standing);

// Which maintenance operations would pass their rights checks for the caller on the account, as
// each operation checks them (lock, unlock, reset, name, e-mail, profile, delete), and which state
// the account is in for lock and unlock.
struct kelBaxAccountActionsType {
  bool lock = false;
  bool unlock = false;
  bool reset = false;
  bool changeName = false;
  bool changeEmail = false;
  bool changeProfile = false;
  bool remove = false;
  bool any() const noexcept { return lock || unlock || reset || changeName || changeEmail || changeProfile || remove; }
};
kelBaxAccountActionsType KelBaxAllowedAccountActions(const kelBaxAccountStandingType &standing);

// Whether caller may add or invite an account of profile: nobody creates an account above his own
// rights (a smaller number). The addition itself refuses profile 1 (31), the first account's alone.
bool KelBaxMayCreateProfile(const kelBaxUserDataType &caller, std::uint64_t profile);
