#include "kelBaxWebSessionAccount.h"

#include <vector>

#include "kelBaxLockedUsers.h"

namespace {

// Only up to the account's own line: the check runs before every protected file a web server serves.
std::optional<kelBaxUserDataType> findAccount(const kelBaxConfigurationOptionsType &configuration,
                                              std::string_view nickname) {
  kelBaxUsersFileReader reader;
  if (reader.open(&configuration) != kelBaxOk)
    return std::nullopt;
  for (;;) {
    kelBaxUserLineView account;
    bool atEnd = false;
    if (reader.next(&account, &atEnd) != kelBaxOk || atEnd)
      return std::nullopt;
    if (account.nickname == nickname) {
      kelBaxUserDataType record;
      KelBaxCopyUserLineView(account, &record);
      return record;
    }
  }
}

} // namespace

std::optional<kelBaxUserDataType> KelBaxFindWebSessionAccount(const kelBaxConfigurationOptionsType &configuration) {
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  if (!session)
    return std::nullopt;
  std::optional<kelBaxUserDataType> account = findAccount(configuration, session->nickname);
  if (!account)
    return std::nullopt;
  std::vector<kelBaxLockedUserDataType> locked;
  if (KelBaxGetLockedUsers(&locked, &configuration) != kelBaxOk ||
      KelBaxFindLockedUser(locked, account->userId) != nullptr)
    return std::nullopt;
  // The encoding is nobody's business past this point.
  account->password.clear();
  return account;
}
