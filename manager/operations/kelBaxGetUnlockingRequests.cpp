/*
 * Lists the locked accounts a caller has rights over. Within one snapshot it looks up the caller,
 * reads the locks, sorts them by user id, and streams the users to copy those whose id is locked;
 * locks and accounts are then joined by id. The sort has to precede the stream, because the
 * visitor finds ids by binary search.
 */
#include "kelBaxGetUnlockingRequests.h"

#include <algorithm>
#include <memory>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxProfiles.h"
#include "kelBaxStore.h"

namespace {

// Profiles whose holders look after other accounts: the administrator and the password administrators.
bool looksAfterAccounts(const kelBaxUserDataType &caller) {
  return caller.profile == kelBaxAdministratorProfile || caller.profile == kelBaxPasswordAdministratorProfile;
}

// Two overloads let one comparison take a lock and a bare id in either order, as
// std::binary_search needs.
std::uint64_t idOf(std::uint64_t userId) { return userId; }
std::uint64_t idOf(const kelBaxLockedUserDataType &lock) { return lock.userId; }

} // namespace

kelBaxErrorType KelBaxGetUnlockingRequests(const kelBaxConfigurationOptionsType *configuration,
                                           const char *callerNickname, std::vector<kelBaxLockedAccountType> &list) {
  if (configuration == nullptr || callerNickname == nullptr)
    return kelBaxNullPointer;
  // The users and the locks are read as one state, never across a commit.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;
  kelBaxUserDataType caller;
  bool found = false;
  if (const kelBaxErrorType code = snapshot->userByNickname(callerNickname, &caller, &found); code != kelBaxOk)
    return code;
  if (!found)
    return kelBaxUserNotFound;
  // Judged before the locks are read, so another profile is refused even when nothing is locked.
  if (!looksAfterAccounts(caller))
    return kelBaxPermissionDenied;
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = snapshot->lockedUsers(&locked); code != kelBaxOk)
    return code;
  // This order is also the order of the resulting list; locks with equal ids keep their store
  // order.
  std::stable_sort(locked.begin(), locked.end(),
                   [](const kelBaxLockedUserDataType &left, const kelBaxLockedUserDataType &right) {
                     return left.userId < right.userId;
                   });
  // The accounts of the locked ids, and no others.
  class lockedAccounts : public kelBaxUserVisitor {
  public:
    explicit lockedAccounts(const std::vector<kelBaxLockedUserDataType> &locked) : locked_(locked) {}
    bool KelBaxWants(const kelBaxUserLineView &account) override {
      // With locks on ids 3, 8 and 12, account 8 is wanted and account 9 is passed over.
      return std::binary_search(locked_.begin(), locked_.end(), account.userId,
                                [](const auto &left, const auto &right) { return idOf(left) < idOf(right); });
    }
    void KelBaxVisit(const kelBaxUserLineView &account) override {
      KelBaxCopyUserLineView(account, &users.emplace_back());
    }
    std::vector<kelBaxUserDataType> users;

  private:
    // Only a reference: the sorted vector must outlive the visitor and stay unchanged while users
    // are streamed.
    const std::vector<kelBaxLockedUserDataType> &locked_;
  } accounts(locked);
  if (const kelBaxErrorType code = snapshot->visitUsers(accounts); code != kelBaxOk)
    return code;
  const std::vector<kelBaxUserDataType> &users = accounts.users;

  std::vector<kelBaxLockedAccountType> shown;
  for (const kelBaxLockedUserDataType &lock : locked) {
    // A lock whose account has gone names nobody to show.
    const auto account = std::find_if(users.begin(), users.end(),
                                      [&](const kelBaxUserDataType &user) { return user.userId == lock.userId; });
    if (account != users.end() && KelBaxHasRightsOver(caller, *account))
      shown.push_back({*account, lock.lockTime, lock.unlockRequestTime});
  }
  // Also the answer when locks exist but the caller has rights over none of their accounts.
  if (shown.empty())
    return kelBaxNoUnlockingRequests;
  // Stored encodings have no business in a listing.
  for (kelBaxLockedAccountType &entry : shown)
    entry.account.password.clear();
  // The first write to list, so every earlier return leaves the caller's vector as it was.
  list = std::move(shown);
  return kelBaxOk;
}
