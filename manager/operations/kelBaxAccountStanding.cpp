#include "kelBaxAccountStanding.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxProfiles.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxGetAccountStanding(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname,
                                         kelBaxAccountStandingType *standing) {
  if (configuration == nullptr || callerNickname == nullptr || standing == nullptr)
    return kelBaxNullPointer;
  // The account and its lock are read as one state, never across a commit.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;

  const std::string_view targetName = nickname != nullptr ? nickname : "";
  kelBaxAccountStandingType found;
  // A page shows one account: each lookup reads no further than its account.
  bool callerFound = false;
  if (const kelBaxErrorType code = snapshot->userByNickname(callerNickname, &found.caller, &callerFound);
      code != kelBaxOk)
    return code;
  bool targetFound = targetName.empty();
  if (!targetFound)
    if (const kelBaxErrorType code = snapshot->userByNickname(targetName, &found.account, &targetFound);
        code != kelBaxOk)
      return code;
  if (!callerFound || !targetFound)
    return kelBaxUserNotFound;
  found.awaitingAcceptance = !targetName.empty() && found.account.password.empty();
  found.account.password.clear();
  found.caller.password.clear();

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = snapshot->lockedUsers(&locked); code != kelBaxOk)
    return code;
  // The first lock of an id is the one that counts.
  const auto lockOf = [&locked](std::uint64_t userId) -> const kelBaxLockedUserDataType * {
    const auto lock = std::find_if(locked.begin(), locked.end(),
                                   [userId](const kelBaxLockedUserDataType &each) { return each.userId == userId; });
    return lock != locked.end() ? &*lock : nullptr;
  };
  found.callerLocked = lockOf(found.caller.userId) != nullptr;
  if (!targetName.empty())
    if (const kelBaxLockedUserDataType *lock = lockOf(found.account.userId)) {
      found.accountLocked = true;
      found.lockTime = lock->lockTime;
      found.unlockRequestTime = lock->unlockRequestTime;
    }
  *standing = std::move(found);
  return kelBaxOk;
}

kelBaxAccountActionsType KelBaxAllowedAccountActions(const kelBaxAccountStandingType &standing) {
  const kelBaxUserDataType &caller = standing.caller;
  const kelBaxUserDataType &account = standing.account;
  const bool own = caller.nickname == account.nickname;
  const bool rights = KelBaxHasRightsOver(caller, account);
  const bool administrator = account.userId == kelBaxAdministratorUserId;
  kelBaxAccountActionsType actions;
  actions.lock = rights && !administrator && !standing.accountLocked;
  actions.unlock = rights && standing.accountLocked;
  actions.reset = rights || caller.profile == kelBaxPasswordAdministratorProfile;
  actions.changeName = own || rights;
  actions.changeEmail = own || rights;
  actions.changeProfile = rights && !administrator;
  actions.remove = rights && !administrator;
  return actions;
}

bool KelBaxMayCreateProfile(const kelBaxUserDataType &caller, std::uint64_t profile) {
  return profile >= caller.profile;
}
