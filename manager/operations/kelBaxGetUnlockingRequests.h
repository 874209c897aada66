// The locked accounts a caller may unlock, with their unlocking requests.
#pragma once

#include <cstdint>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

struct kelBaxLockedAccountType {
  kelBaxUserDataType account;
  std::uint64_t lockTime = 0;
  // 0 while the owner has not asked to be unlocked.
  std::uint64_t unlockRequestTime = 0;
};

// For a caller of profile 1 or 2: the locked accounts whose profile number is greater than his, in
// ascending id order. Reads only, holding the store's lock shared.
//
// Codes in order: 1; codes of the snapshot (65, 34); codes of the caller's lookup; 41 (the caller's
// account is gone); 44 (any other profile); codes of the locks' read, then of the read of the locked
// accounts; 70 (none to show). list is set only on success.
kelBaxErrorType KelBaxGetUnlockingRequests(const kelBaxConfigurationOptionsType *configuration,
                                           const char *callerNickname, std::vector<kelBaxLockedAccountType> &list);
