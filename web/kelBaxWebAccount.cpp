#include "kelBaxWebAccount.h"

#include <algorithm>
#include <vector>

#include "kelBaxClock.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxReadWebAccount(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                     kelBaxWebAccountType &found) {
  // The account, its lock and its pending change as one state, never across a commit.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(configuration, &snapshot); code != kelBaxOk)
    return code;
  found = {};
  // As the login finds it: the lookup stops at the account, so the page costs the same wherever the
  // store ends.
  bool there = false;
  if (const kelBaxErrorType code = snapshot->userByNickname(nickname, &found.account, &there); code != kelBaxOk)
    return code;
  if (!there)
    return kelBaxUserNotFound;
  found.account.password.clear();

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = snapshot->lockedUsers(&locked); code != kelBaxOk)
    return code;
  const std::uint64_t userId = found.account.userId;
  found.locked = std::any_of(locked.begin(), locked.end(),
                             [userId](const kelBaxLockedUserDataType &lock) { return lock.userId == userId; });

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = snapshot->emailChanges(&changes); code != kelBaxOk)
    return code;
  const std::uint64_t now = KelBaxNow();
  for (const kelBaxEmailChangeDataType &change : changes)
    if (change.userId == userId) {
      if (change.expirationTime >= now)
        found.pendingEmail = change.newEmail;
      else
        found.pendingExpired = true;
    }
  return kelBaxOk;
}
