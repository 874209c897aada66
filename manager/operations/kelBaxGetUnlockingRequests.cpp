#include "kelBaxGetUnlockingRequests.h"

#include <algorithm>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxProfiles.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

// Profiles whose holders look after other accounts: the administrator and the password administrators.
bool looksAfterAccounts(const kelBaxUserDataType &caller) {
  return caller.profile == kelBaxAdministratorProfile || caller.profile == kelBaxPasswordAdministratorProfile;
}

std::uint64_t idOf(std::uint64_t userId) { return userId; }
std::uint64_t idOf(const kelBaxLockedUserDataType &lock) { return lock.userId; }

} // namespace

kelBaxErrorType KelBaxGetUnlockingRequests(const kelBaxConfigurationOptionsType *configuration,
                                           const char *callerNickname, std::vector<kelBaxLockedAccountType> &list) {
  if (configuration == nullptr || callerNickname == nullptr)
    return kelBaxNullPointer;
  // The users and the locks are read as one state, never across a commit.
  const kelBaxStoreReadLock readLock(configuration);
  if (readLock.code() != kelBaxOk)
    return readLock.code();
  // The locks are read first, so that one read of the users file finds the caller and the locked
  // accounts; a failure to read them still comes after the caller's checks.
  std::vector<kelBaxLockedUserDataType> locked;
  const kelBaxErrorType lockedCode = KelBaxGetLockedUsers(&locked, configuration);
  std::stable_sort(locked.begin(), locked.end(),
                   [](const kelBaxLockedUserDataType &left, const kelBaxLockedUserDataType &right) {
                     return left.userId < right.userId;
                   });
  const std::string_view callerName = callerNickname;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsersWhere(
          configuration,
          [&](std::size_t, const kelBaxUserLineView &user) {
            return user.nickname == callerName ||
                   std::binary_search(locked.begin(), locked.end(), user.userId,
                                      [](const auto &left, const auto &right) { return idOf(left) < idOf(right); });
          },
          &users);
      code != kelBaxOk)
    return code;
  const auto caller = std::find_if(users.begin(), users.end(),
                                   [&](const kelBaxUserDataType &user) { return user.nickname == callerName; });
  if (caller == users.end())
    return kelBaxUserNotFound;
  if (!looksAfterAccounts(*caller))
    return kelBaxPermissionDenied;
  if (lockedCode != kelBaxOk)
    return lockedCode;

  std::vector<kelBaxLockedAccountType> shown;
  for (const kelBaxLockedUserDataType &lock : locked) {
    // A lock whose account has gone names nobody to show.
    const auto account = std::find_if(users.begin(), users.end(),
                                      [&](const kelBaxUserDataType &user) { return user.userId == lock.userId; });
    if (account != users.end() && KelBaxHasRightsOver(*caller, *account))
      shown.push_back({*account, lock.lockTime, lock.unlockRequestTime});
  }
  if (shown.empty())
    return kelBaxNoUnlockingRequests;
  // Stored encodings have no business in a listing.
  for (kelBaxLockedAccountType &entry : shown)
    entry.account.password.clear();
  list = std::move(shown);
  return kelBaxOk;
}
