/*
 * Puts a pending e-mail address into force once its key has been typed correctly. The pending
 * change is found by the account's id, the throttle is asked before the key is compared, and a
 * wrong key is recorded as a failed login. Expiry and the address's availability are judged after
 * that. Removing the pending change and updating the account share one store change, which is
 * closed before the notice is mailed to the old address.
 */
#include "kelBaxConfirmEmailChange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"
#include "kelBaxTextFormat.h"

namespace {

// Whether an account other than userId holds email: the first holder answers, unless it is the
// account itself, when every account is looked at.
kelBaxErrorType emailHeldByAnother(kelBaxStoreChange &store, const std::string &email, std::uint64_t userId,
                                   bool *taken) {
  kelBaxUserDataType holder;
  bool found = false;
  if (const kelBaxErrorType code = store.userByEmail(email, &holder, &found); code != kelBaxOk)
    return code;
  *taken = found && holder.userId != userId;
  if (!found || *taken)
    return kelBaxOk;
  // Needed where an address is held twice: if accounts 5 and 9 both have it and the lookup returns
  // 5, asking for userId 5 must still find 9.
  class otherHolder : public kelBaxUserVisitor {
  public:
    otherHolder(std::string_view email, std::uint64_t userId, bool *taken)
        : email_(email), userId_(userId), taken_(taken) {}
    // The test itself does the work. A hit is kept whatever later accounts hold, and returning
    // false means that no account is wanted for a visit.
    bool KelBaxWants(const kelBaxUserLineView &account) override {
      *taken_ = *taken_ || (account.userId != userId_ && account.email == email_);
      return false;
    }
    void KelBaxVisit(const kelBaxUserLineView &) override {}

  private:
    std::string_view email_;
    std::uint64_t userId_;
    bool *taken_;
  } visitor(email, userId, taken);
  return store.visitUsers(visitor);
}

} // namespace

kelBaxErrorType KelBaxConfirmEmailChange(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname, const char *key) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || key == nullptr)
    return kelBaxNullPointer;
  // The key is a secret like a password: its guesses are counted and answered as failed logins.
  kelBaxPasswordCheck check;
  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxStoreChange &store = parties.change();
  kelBaxUserDataType &target = parties.target();
  if (!parties.ownAccount())
    return kelBaxPermissionDenied;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = store.emailChanges(&changes); code != kelBaxOk)
    return code;
  const std::uint64_t userId = target.userId;
  const auto change = std::find_if(changes.begin(), changes.end(),
                                   [&](const kelBaxEmailChangeDataType &pending) { return pending.userId == userId; });
  // Answered before the throttle and the key: with nothing pending there is no key to guess, so no
  // failure is recorded.
  if (change == changes.end())
    return kelBaxNoPendingEmailChange;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(store, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    // Closed first, so that the store change is not held during the wait that comes with the
    // answer.
    parties.close();
    return check.answerThrottled(callerNickname);
  }
  kelBaxSecret typedKey;
  // A key that typedKey cannot take counts as a wrong one, just like a key that does not match the
  // encoding.
  if (!typedKey.assign(key) || KelBaxCheckPassword(&typedKey, change->keyEncoding.c_str()) != kelBaxOk) {
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(store);
    parties.close();
    // If recording the failure went wrong, that code is reported instead of the invalid key.
    return check.answerFailure(callerNickname, recorded == kelBaxOk ? kelBaxInvalidKey : recorded);
  }
  typedKey.clear();
  // Judged after the key, so that only the key's owner learns the change is there at all.
  if (KelBaxNow() > change->expirationTime)
    return kelBaxKeyExpired;
  const std::string newEmail = change->newEmail;
  // The new address is known only now: the store, unchanged under the change, is asked for it.
  bool taken = false;
  if (const kelBaxErrorType code = emailHeldByAnother(store, newEmail, userId, &taken); code != kelBaxOk)
    return code;
  if (taken)
    return kelBaxEmailAlreadyExists;

  // Kept before the record is overwritten, because the notice goes to the address being replaced.
  const std::string oldEmail = target.email;
  target.email = newEmail;
  // Staged ahead of commitTarget, which commits: a removal after it would miss the commit and
  // leave the key usable again.
  if (const kelBaxErrorType code = store.removeEmailChange(userId); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = parties.commitTarget(); code != kelBaxOk)
    return code;
  parties.close();

  const char *account = target.nickname.c_str();
  // The change is already committed here, so a mail error is returned without undoing it.
  return KelBaxSendMaintenanceMail(*configuration, oldEmail,
                                   KelBaxFormat("The email address of your account %s has been changed to %s.\n"
                                                "If you did not ask for this change, tell the administrator at once.",
                                                account, newEmail.c_str()),
                                   KelBaxFormat("O email da sua conta %s foi alterado para %s.\n"
                                                "Se voce nao pediu esta troca, avise o administrador imediatamente.",
                                                account, newEmail.c_str()));
}
