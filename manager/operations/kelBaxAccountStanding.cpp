#include "kelBaxAccountStanding.h"

#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxProfiles.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreReadLock.h"

kelBaxErrorType KelBaxGetAccountStanding(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname,
                                         kelBaxAccountStandingType *standing) {
  if (configuration == nullptr || callerNickname == nullptr || standing == nullptr)
    return kelBaxNullPointer;
  // The account and its lock are read as one state, never across a commit.
  const kelBaxStoreReadLock readLock(configuration);
  if (readLock.code() != kelBaxOk)
    return readLock.code();

  const std::string_view callerName = callerNickname;
  const std::string_view targetName = nickname != nullptr ? nickname : "";
  kelBaxAccountStandingType found;
  bool callerFound = false;
  bool targetFound = targetName.empty();
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
    return code;
  // A page shows one account: the file is read only as far as its two lines.
  while (!callerFound || !targetFound) {
    kelBaxUserLineView line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&line, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    if (!callerFound && line.nickname == callerName) {
      KelBaxCopyUserLineView(line, &found.caller);
      callerFound = true;
    }
    if (!targetFound && line.nickname == targetName) {
      KelBaxCopyUserLineView(line, &found.account);
      targetFound = true;
    }
  }
  reader.close();
  if (!callerFound || !targetFound)
    return kelBaxUserNotFound;
  found.awaitingAcceptance = !targetName.empty() && found.account.password.empty();
  found.account.password.clear();
  found.caller.password.clear();

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, configuration); code != kelBaxOk)
    return code;
  found.callerLocked = KelBaxFindLockedUser(locked, found.caller.userId) != nullptr;
  if (!targetName.empty())
    if (const kelBaxLockedUserDataType *lock = KelBaxFindLockedUser(locked, found.account.userId)) {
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
