/*
 * Locks an account in one store change, then ends its session and mails its owner. The order
 * matters: rights and an existing lock are checked before anything is staged, and the session and
 * the mail are touched only after the commit, so a failed commit leaves the owner signed in and
 * without a mail.
 */
#include "kelBaxAccountSessions.h"
#include "kelBaxLockUser.h"

#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxStore.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxLockUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                               const char *nickname) {
  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  const kelBaxUserDataType &target = parties.target();
  // The administrator's account is refused whoever the caller is, before the caller's rights are
  // asked for.
  if (target.userId == kelBaxAdministratorUserId || !parties.callerHasRights())
    return kelBaxPermissionDenied;

  kelBaxStoreChange &change = parties.change();
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = change.lockedUsers(&locked); code != kelBaxOk)
    return code;
  // Returning here keeps the existing entry as it is, with its first lock time and any unlocking
  // request.
  if (KelBaxFindLockedUser(locked, target.userId) != nullptr)
    return kelBaxAccountAlreadyLocked;
  if (const kelBaxErrorType code = change.putLockedUser({target.userId, KelBaxNow(), 0}); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change.commit(); code != kelBaxOk)
    return code;
  // Closed before the mail, so the store change is not held open while it is sent.
  parties.close();
  // Whoever is signed in to the account signs in again, by the rules the account now has.
  KelBaxEndAccountSession(*configuration, target.nickname);

  // Each text names the account twice, so the nickname is passed twice to each format.
  const char *lockedNickname = target.nickname.c_str();
  return KelBaxSendMaintenanceMail(*configuration, target.email,
                                   KelBaxFormat("Your account %s has been locked: you can no longer log in.\n"
                                                "To ask for it to be unlocked, run kelBax -u user=%s.",
                                                lockedNickname, lockedNickname),
                                   KelBaxFormat("Sua conta %s foi bloqueada: voce nao pode mais entrar no sistema.\n"
                                                "Para pedir o desbloqueio, execute kelBax -u user=%s.",
                                                lockedNickname, lockedNickname));
}
