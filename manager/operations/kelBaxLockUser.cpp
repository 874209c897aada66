#include "kelBaxLockUser.h"

#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxLockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                               const char *nickname) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = KelBaxOpenMaintenance(configuration, callerNickname, nickname, parties);
      code != kelBaxOk)
    return code;
  kelBaxStoreTransaction &transaction = parties.transaction;
  kelBaxUserDataType *const caller = parties.caller;
  kelBaxUserDataType *const target = parties.target;
  if (target->userId == kelBaxAdministratorUserId || !KelBaxHasRightsOver(*caller, *target))
    return kelBaxPermissionDenied;

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, configuration); code != kelBaxOk)
    return code;
  if (KelBaxFindLockedUser(locked, target->userId) != nullptr)
    return kelBaxAccountAlreadyLocked;
  locked.push_back({target->userId, KelBaxGetMaintenanceTime(), 0});
  if (const kelBaxErrorType code = KelBaxCommitLockedUsers(transaction, *configuration, locked); code != kelBaxOk)
    return code;
  transaction.close();

  const char *lockedNickname = target->nickname.c_str();
  return KelBaxSendMaintenanceMail(*configuration, target->email,
                                   KelBaxFormat("Your account %s has been locked: you can no longer log in.\n"
                                                "To ask for it to be unlocked, run kelBax -u user=%s.",
                                                lockedNickname, lockedNickname),
                                   KelBaxFormat("Sua conta %s foi bloqueada: voce nao pode mais entrar no sistema.\n"
                                                "Para pedir o desbloqueio, execute kelBax -u user=%s.",
                                                lockedNickname, lockedNickname));
}
