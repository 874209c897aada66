#include "kelBaxUnlockUser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxUnlockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname, kelBaxUnlockOutcomeType *outcome) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || outcome == nullptr)
    return kelBaxNullPointer;
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxStoreTransaction &transaction = parties.transaction;
  const kelBaxUserDataType &target = parties.target();
  const bool ownAccount = parties.ownAccount();
  // Whether an account is locked is nobody else's business.
  if (!ownAccount && !parties.callerHasRights())
    return kelBaxPermissionDenied;

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, configuration); code != kelBaxOk)
    return code;
  kelBaxLockedUserDataType *lock = KelBaxFindLockedUser(locked, target.userId);
  if (lock == nullptr)
    return kelBaxAccountNotLocked;

  if (ownAccount) {
    if (lock->unlockRequestTime == 0) {
      lock->unlockRequestTime = KelBaxNow();
      if (const kelBaxErrorType code = KelBaxCommitLockedUsers(transaction, *configuration, locked); code != kelBaxOk)
        return code;
    }
    *outcome = kelBaxUnlockingRequested;
    return kelBaxOk;
  }

  const std::uint64_t unlockedId = target.userId;
  std::erase_if(locked, [&](const kelBaxLockedUserDataType &record) { return record.userId == unlockedId; });
  if (const kelBaxErrorType code = KelBaxCommitLockedUsers(transaction, *configuration, locked); code != kelBaxOk)
    return code;
  transaction.close();
  *outcome = kelBaxAccountUnlocked;

  const char *unlockedNickname = target.nickname.c_str();
  return KelBaxSendMaintenanceMail(
      *configuration, target.email,
      KelBaxFormat("Your account %s has been unlocked: you can log in again.", unlockedNickname),
      KelBaxFormat("Sua conta %s foi desbloqueada: voce ja pode entrar novamente no sistema.", unlockedNickname));
}
