// The signed-in account on each store: the users file searched by its text and the locked-users
// file, or one snapshot of a database.
#include "kelBaxAccountLookup.h"

#include <vector>

#include "kelBaxLockedUsers.h"
#include "kelBaxStore.h"
#include "kelBaxUsersFileSearch.h"

namespace {

// On a database the account and its lock are two lookups of one snapshot: no file to map.
std::optional<kelBaxUserDataType> findInSnapshot(const kelBaxConfigurationOptionsType &configuration,
                                                 std::string_view nickname, bool unlockedOnly) {
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (KelBaxOpenSnapshot(configuration, &snapshot) != kelBaxOk)
    return std::nullopt;
  kelBaxUserDataType account;
  bool found = false;
  if (snapshot->userByNickname(nickname, &account, &found) != kelBaxOk || !found)
    return std::nullopt;
  if (!unlockedOnly)
    return account;
  std::vector<kelBaxLockedUserDataType> locked;
  if (snapshot->lockedUsers(&locked) != kelBaxOk || KelBaxFindLockedUser(locked, account.userId) != nullptr)
    return std::nullopt;
  return account;
}

} // namespace

std::optional<kelBaxUserDataType> KelBaxFindAccountOfNickname(const kelBaxConfigurationOptionsType &configuration,
                                                              std::string_view nickname) {
  if (configuration.storeKind == kelBaxStoreInPostgres)
    return findInSnapshot(configuration, nickname, false);
  return KelBaxSearchUsersFile(configuration, nickname);
}

std::optional<kelBaxUserDataType> KelBaxFindUnlockedAccount(const kelBaxConfigurationOptionsType &configuration,
                                                            std::string_view nickname) {
  if (configuration.storeKind == kelBaxStoreInPostgres)
    return findInSnapshot(configuration, nickname, true);
  std::optional<kelBaxUserDataType> account = KelBaxSearchUsersFile(configuration, nickname);
  std::vector<kelBaxLockedUserDataType> locked;
  if (account && (KelBaxGetLockedUsers(&locked, &configuration) != kelBaxOk ||
                  KelBaxFindLockedUser(locked, account->userId) != nullptr))
    return std::nullopt;
  return account;
}
