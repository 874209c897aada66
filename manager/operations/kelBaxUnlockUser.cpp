/*
 * Handles two requests on one locked account within a single store change. An owner only gets the
 * time of the request recorded, while another caller with rights removes the lock and has the
 * owner mailed. Both paths first pass the rights check and find the lock record.
 */
#include "kelBaxUnlockUser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxStore.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxUnlockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname, kelBaxUnlockOutcomeType *outcome) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || outcome == nullptr)
    return kelBaxNullPointer;
  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxStoreChange &change = parties.change();
  const kelBaxUserDataType &target = parties.target();
  const bool ownAccount = parties.ownAccount();
  // Whether an account is locked is nobody else's business.
  if (!ownAccount && !parties.callerHasRights())
    return kelBaxPermissionDenied;

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = change.lockedUsers(&locked); code != kelBaxOk)
    return code;
  // The result points into the local vector, so locked must stay unchanged while lock is in use.
  kelBaxLockedUserDataType *lock = KelBaxFindLockedUser(locked, target.userId);
  if (lock == nullptr)
    return kelBaxAccountNotLocked;

  if (ownAccount) {
    // Zero means no request yet. With a request recorded at 1000, asking again at 5000 writes
    // nothing, keeps 1000 and still reports kelBaxUnlockingRequested.
    if (lock->unlockRequestTime == 0) {
      lock->unlockRequestTime = KelBaxNow();
      if (const kelBaxErrorType code = change.putLockedUser(*lock); code != kelBaxOk)
        return code;
      if (const kelBaxErrorType code = change.commit(); code != kelBaxOk)
        return code;
    }
    *outcome = kelBaxUnlockingRequested;
    return kelBaxOk;
  }

  if (const kelBaxErrorType code = change.removeLockedUser(target.userId); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change.commit(); code != kelBaxOk)
    return code;
  // Closed before mailing, so the store is not held during the delivery. The outcome is also set
  // first: when the mail fails, the caller gets its code together with kelBaxAccountUnlocked.
  parties.close();
  *outcome = kelBaxAccountUnlocked;

  // Points into the account held by parties, which lives until the function returns.
  const char *unlockedNickname = target.nickname.c_str();
  return KelBaxSendMaintenanceMail(
      *configuration, target.email,
      KelBaxFormat("Your account %s has been unlocked: you can log in again.", unlockedNickname),
      KelBaxFormat("Sua conta %s foi desbloqueada: voce ja pode entrar novamente no sistema.", unlockedNickname));
}
