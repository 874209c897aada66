#include "kelBaxRejectInvite.h"

#include <algorithm>
#include <vector>

#include "kelBaxFindInvitation.h"
#include "kelBaxFunctions.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

constexpr const char farewellText[] =
    "Hello, %s\n\n Your data was removed from our system. Thanks for your attention.\n\n"
    "Ola, %s\n\n seus dados foram removidos do nosso sistema. Obrigado pela atencao.\n\n"
    "Hallo, %s\n\nIhre Informationen wurden aus unserer Datenbank entfernt. Danke fur Ihre Aufmerksamkeit.";

// The invited account goes, staged in transaction.
kelBaxErrorType removeAccount(const kelBaxConfigurationOptionsType &configuration, std::uint64_t userId,
                              kelBaxStoreTransaction &transaction, kelBaxUsersFileRewrite &users) {
  if (const kelBaxErrorType code = users.read(
          &configuration, [userId](std::size_t, const kelBaxUserLineView &user) { return user.userId == userId; });
      code != kelBaxOk)
    return code;
  // Only an account that still awaits acceptance goes: a stale invitation must not remove an
  // account that a later addition gave the same id.
  std::vector<kelBaxKeptAccount> &sameId = users.kept();
  if (std::none_of(sameId.begin(), sameId.end(),
                   [](const kelBaxKeptAccount &account) { return account.record.password.empty(); }))
    return kelBaxInvitationNotFound;
  for (kelBaxKeptAccount &account : sameId)
    account.removed = true;
  // The rejection's own line format: every line ends with a newline, and no backup is kept.
  kelBaxStagedContent content;
  if (const kelBaxErrorType code = users.content(true, &content); code != kelBaxOk)
    return code;
  return transaction.stage(configuration.usersDataFilename, std::move(content), kelBaxNoBackup);
}

} // namespace

kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxAnswerInvitation(
      configuration, temporaryPassword, invitedUser, false,
      [&](kelBaxStoreTransaction &transaction, kelBaxUsersFileRewrite &users) {
        return removeAccount(*configuration, invitedUser->userId, transaction, users);
      },
      KelBaxFormat(farewellText, nickname, nickname, nickname));
}
