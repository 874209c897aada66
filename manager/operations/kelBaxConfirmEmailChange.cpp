#include "kelBaxConfirmEmailChange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxClock.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxConfirmEmailChange(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname, const char *key) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || key == nullptr)
    return kelBaxNullPointer;
  // The key is a secret like a password: its guesses are counted and answered as failed logins.
  kelBaxPasswordCheck check;
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxStoreTransaction &transaction = parties.transaction;
  kelBaxUserDataType &target = parties.target();
  if (!parties.ownAccount())
    return kelBaxPermissionDenied;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = KelBaxGetEmailChanges(&changes, configuration); code != kelBaxOk)
    return code;
  const std::uint64_t userId = target.userId;
  const auto change = std::find_if(changes.begin(), changes.end(),
                                   [&](const kelBaxEmailChangeDataType &pending) { return pending.userId == userId; });
  if (change == changes.end())
    return kelBaxNoPendingEmailChange;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(configuration, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    transaction.close();
    return check.answerThrottled(callerNickname);
  }
  kelBaxSecret typedKey;
  if (!typedKey.assign(key) || KelBaxCheckPassword(&typedKey, change->keyEncoding.c_str()) != kelBaxOk) {
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(transaction, configuration);
    transaction.close();
    return check.answerFailure(callerNickname, recorded == kelBaxOk ? kelBaxInvalidKey : recorded);
  }
  typedKey.clear();
  // Judged after the key, so that only the key's owner learns the change is there at all.
  if (KelBaxNow() > change->expirationTime)
    return kelBaxKeyExpired;
  const std::string newEmail = change->newEmail;
  // The new address is known only now: the file, unchanged under the lock, is read once more for it.
  std::vector<kelBaxUserDataType> holders;
  if (const kelBaxErrorType code = KelBaxGetUsersWhere(
          configuration,
          [&](std::size_t, const kelBaxUserLineView &account) {
            return account.userId != userId && account.email == newEmail;
          },
          &holders);
      code != kelBaxOk)
    return code;
  if (!holders.empty())
    return kelBaxEmailAlreadyExists;

  const std::string oldEmail = target.email;
  target.email = newEmail;
  changes.erase(change);
  if (const kelBaxErrorType code = KelBaxStageEmailChanges(transaction, changes); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, parties.users, *configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return code;
  transaction.close();

  const char *account = target.nickname.c_str();
  return KelBaxSendMaintenanceMail(*configuration, oldEmail,
                                   KelBaxFormat("The email address of your account %s has been changed to %s.\n"
                                                "If you did not ask for this change, tell the administrator at once.",
                                                account, newEmail.c_str()),
                                   KelBaxFormat("O email da sua conta %s foi alterado para %s.\n"
                                                "Se voce nao pediu esta troca, avise o administrador imediatamente.",
                                                account, newEmail.c_str()));
}
