#include "kelBaxCompletePasswordReset.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxClock.h"
#include "kelBaxGetUsers.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswordResets.h"
#include "kelBaxPasswords.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"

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
  const kelBaxStoreReadLock readLock(configuration);
  if (readLock.code() != kelBaxOk)
    return readLock.code();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(configuration, &throttled); code != kelBaxOk)
    return code;
  if (throttled)
    return kelBaxTooManyFailedLogins;
  resetList resets;
  if (const kelBaxErrorType code = KelBaxGetPasswordResets(&resets, configuration); code != kelBaxOk)
    return code;
  const auto link = findLink(resets, key);
  if (link == resets.end())
    return kelBaxResetLinkNotValid;
  if (expired(*link))
    return kelBaxResetLinkExpired;
  const std::uint64_t userId = link->userId;
  std::vector<kelBaxUserDataType> accounts;
  bool found = false;
  if (const kelBaxErrorType code = KelBaxGetUsersWhere(
          configuration,
          [&](std::size_t, const kelBaxUserLineView &account) {
            const bool first = !found && account.userId == userId;
            found = found || first;
            return first;
          },
          &accounts);
      code != kelBaxOk)
    return code;
  if (accounts.empty() || !stillValid(*link, accounts.front()))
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
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(configuration, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    transaction.close();
    return check.answerThrottled("");
  }
  resetList resets;
  if (const kelBaxErrorType code = KelBaxGetPasswordResets(&resets, configuration); code != kelBaxOk)
    return code;
  const auto link = findLink(resets, key);
  key.clear();
  if (link == resets.end()) {
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(transaction, configuration);
    transaction.close();
    return check.answerFailure("", recorded == kelBaxOk ? kelBaxResetLinkNotValid : recorded);
  }
  if (expired(*link))
    return kelBaxResetLinkExpired;

  const std::uint64_t userId = link->userId;
  kelBaxUsersFileRewrite users;
  bool found = false;
  if (const kelBaxErrorType code = users.read(configuration,
                                              [&](std::size_t, const kelBaxUserLineView &account) {
                                                const bool first = !found && account.userId == userId;
                                                found = found || first;
                                                return first;
                                              });
      code != kelBaxOk)
    return code;
  if (users.kept().empty() || !stillValid(*link, users.kept().front().record))
    return kelBaxResetLinkNotValid;
  kelBaxUserDataType &account = users.kept().front().record;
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
  account.passwordConfirmation = encoding;
  resets.erase(link);
  if (const kelBaxErrorType code = KelBaxStagePasswordResets(transaction, resets); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, users, *configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return code;
  transaction.close();
  *nickname = account.nickname;
  return kelBaxOk;
}
