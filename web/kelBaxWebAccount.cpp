#include "kelBaxWebAccount.h"

#include <vector>

#include "kelBaxClock.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxLockedUsers.h"

kelBaxErrorType KelBaxReadWebAccount(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                     kelBaxWebAccountType &found) {
  bool seen = false;
  std::vector<kelBaxUserDataType> accounts;
  if (const kelBaxErrorType code = KelBaxGetUsersWhere(
          &configuration,
          [&](std::size_t, const kelBaxUserLineView &account) {
            const bool first = !seen && account.nickname == nickname;
            seen = seen || first;
            return first;
          },
          &accounts);
      code != kelBaxOk)
    return code;
  if (accounts.empty())
    return kelBaxUserNotFound;
  found = {};
  found.account = std::move(accounts.front());
  found.account.password.clear();

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, &configuration); code != kelBaxOk)
    return code;
  found.locked = KelBaxFindLockedUser(locked, found.account.userId) != nullptr;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = KelBaxGetEmailChanges(&changes, &configuration); code != kelBaxOk)
    return code;
  const std::uint64_t now = KelBaxNow();
  for (const kelBaxEmailChangeDataType &change : changes)
    if (change.userId == found.account.userId && change.expirationTime >= now)
      found.pendingEmail = change.newEmail;
  return kelBaxOk;
}
