#include "kelBaxWebAccount.h"

#include <vector>

#include "kelBaxClock.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxLockedUsers.h"

kelBaxErrorType KelBaxReadWebAccount(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                     kelBaxWebAccountType &found) {
  // As the login finds it: lines after the account's are never read, so the page costs the same
  // wherever the file ends.
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(&configuration); code != kelBaxOk)
    return code;
  found = {};
  for (;;) {
    kelBaxUserLineView line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&line, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      return kelBaxUserNotFound;
    if (line.nickname == nickname) {
      KelBaxCopyUserLineView(line, &found.account);
      break;
    }
  }
  reader.close();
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
    if (change.userId == found.account.userId) {
      if (change.expirationTime >= now)
        found.pendingEmail = change.newEmail;
      else
        found.pendingExpired = true;
    }
  return kelBaxOk;
}
