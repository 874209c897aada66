#include "kelBaxCompletePasswordReset.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxClock.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxStore.h"

namespace {

using resetList = std::vector<kelBaxPasswordResetDataType>;

// The record of key's link. Digests of keys of some 190 bits: a lookup by digest tells an
// attacker nothing he could use.
resetList::iterator findLink(resetList &resets, const kelBaxSecret &key) {
  if (!KelBaxIsPasswordResetKeyForm(key.view()))
    return resets.end();
  const std::string digest = KelBaxPasswordResetDigest(key.view());
  return std::find_if(resets.begin(), resets.end(),
                      [&](const kelBaxPasswordResetDataType &reset) { return reset.keyDigest == digest; });
}

bool expired(const kelBaxPasswordResetDataType &reset) { return KelBaxNow() > reset.expirationTime; }

// Whether account still is what the link was issued for.
bool stillValid(const kelBaxPasswordResetDataType &reset, const kelBaxUserDataType &account) {
  return account.userId == reset.userId && KelBaxPasswordResetDigest(account.password) == reset.passwordDigest;
}

} // namespace

kelBaxErrorType KelBaxCheckPasswordResetLink(const kelBaxConfigurationOptionsType *configuration,
                                             const kelBaxSecret &key) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // The link, its account and the failures read as one state.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(*snapshot, &throttled); code != kelBaxOk)
    return code;
  if (throttled)
    return kelBaxTooManyFailedLogins;
  resetList resets;
  if (const kelBaxErrorType code = snapshot->passwordResets(&resets); code != kelBaxOk)
    return code;
  const auto link = findLink(resets, key);
  if (link == resets.end())
    return kelBaxResetLinkNotValid;
  if (expired(*link))
    return kelBaxResetLinkExpired;
  kelBaxUserDataType account;
  bool found = false;
  if (const kelBaxErrorType code = snapshot->userById(link->userId, &account, &found); code != kelBaxOk)
    return code;
  if (!found || !stillValid(*link, account))
    return kelBaxResetLinkNotValid;
  return kelBaxOk;
}

kelBaxErrorType KelBaxCompletePasswordReset(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret &key,
                                            kelBaxSecret &newPassword, kelBaxSecret &confirmation,
                                            std::string *nickname) {
  const kelBaxWipeOnExit wipeKey(key), wipeNew(newPassword), wipeConfirmation(confirmation);
  if (configuration == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  // The key is a secret like a password: its guesses are counted and answered as failed logins.
  kelBaxPasswordCheck check;
  kelBaxStoreSession<kelBaxStoreChange> session;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &session); code != kelBaxOk)
    return code;
  kelBaxStoreChange &change = *session;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(change, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    change.close();
    return check.answerThrottled("");
  }
  resetList resets;
  if (const kelBaxErrorType code = change.passwordResets(&resets); code != kelBaxOk)
    return code;
  const auto link = findLink(resets, key);
  key.clear();
  if (link == resets.end()) {
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(change);
    change.close();
    return check.answerFailure("", recorded == kelBaxOk ? kelBaxResetLinkNotValid : recorded);
  }
  if (expired(*link))
    return kelBaxResetLinkExpired;

  kelBaxUserDataType account;
  bool found = false;
  if (const kelBaxErrorType code = change.userById(link->userId, &account, &found); code != kelBaxOk)
    return code;
  if (!found || !stillValid(*link, account))
    return kelBaxResetLinkNotValid;
  // A link proves the mailbox, as the password proves the account: the run acts as its owner.
  KelBaxAuditSetActor(account.nickname);

  if (!(newPassword == confirmation))
    return kelBaxPasswordsDontMatch;
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&newPassword, configuration->defaultEncodingAlgorithm, &encoding);
      code != kelBaxOk)
    return code;
  account.password = encoding;
  // The link is used up in the same commit as the new password.
  if (const kelBaxErrorType code = change.removePasswordReset(link->userId); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change.updateUser(account); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change.commit(); code != kelBaxOk)
    return code;
  change.close();
  *nickname = account.nickname;
  return kelBaxOk;
}
