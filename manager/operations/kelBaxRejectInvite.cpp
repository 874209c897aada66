#include "kelBaxRejectInvite.h"

#include <algorithm>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxFailedLoginDelay.h"
#include "kelBaxGetUsers.h"
#include "kelBaxFindInvitation.h"
#include "kelBaxInvitations.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

constexpr const char farewellText[] =
    "Hello, %s\n\n Your data was removed from our system. Thanks for your attention.\n\n"
    "Ola, %s\n\n seus dados foram removidos do nosso sistema. Obrigado pela atencao.\n\n"
    "Hallo, %s\n\nIhre Informationen wurden aus unserer Datenbank entfernt. Danke fur Ihre Aufmerksamkeit.";

} // namespace

namespace {

// The operation; refused tells that the temporary password proved nothing (no invitation for the
// account, or a wrong one), which is answered once the store is released.
kelBaxErrorType rejectInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                             const kelBaxUserDataType *invitedUser, bool &refused) {
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;

  std::vector<kelBaxInvitationDataType> invitations;
  kelBaxInvitationDataType invitation;
  if (const kelBaxErrorType code = KelBaxFindInvitation(configuration, invitedUser->userId, invitations, invitation);
      code != kelBaxOk) {
    refused = code == kelBaxInvitationNotFound;
    return code;
  }
  // The expiry does not matter: an expired invitation can still be turned down.
  const bool matches = KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) == kelBaxOk;
  temporaryPassword->clear();
  if (!matches) {
    refused = true;
    return kelBaxIncorrectPassword;
  }
  KelBaxAuditSetActor(invitedUser->nickname);

  const std::uint64_t userId = invitedUser->userId;
  kelBaxUsersFileRewrite users;
  if (const kelBaxErrorType code = users.read(
          configuration, [userId](std::size_t, const kelBaxUserLineView &user) { return user.userId == userId; });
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
  std::erase_if(invitations, [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; });

  // The rejection's own line format: every line ends with a newline, and no backup is kept.
  kelBaxStagedContent usersContent;
  std::string invitationsContent;
  if (const kelBaxErrorType code = users.content(true, &usersContent); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxBuildInvitationsFileContent(invitations, true, &invitationsContent);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->usersDataFilename, std::move(usersContent), kelBaxNoBackup);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->invitedUsersDataFilename, std::move(invitationsContent), kelBaxNoBackup);
      code != kelBaxOk)
    return code;
  if (transaction.commit() != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  transaction.close();

  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxSendNotificationMail(invitedUser->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    KelBaxFormat(farewellText, nickname, nickname, nickname));
}

} // namespace

kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  bool refused = false;
  const kelBaxErrorType code = rejectInvite(configuration, temporaryPassword, invitedUser, refused);
  if (!refused)
    return code;
  temporaryPassword->clear();
  return KelBaxAnswerFailedLogin(invitedUser->nickname, code);
}
