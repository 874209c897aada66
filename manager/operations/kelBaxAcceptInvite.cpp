#include "kelBaxAcceptInvite.h"

#include <algorithm>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxInvitationClock.h"
#include "kelBaxAuthentication.h"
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

constexpr const char welcomeText[] = "Hello, %s\n\n Welcome to our system! Your registration is complete.\n\n"
                                     "Ola, %s\n\n Seu cadastro esta completo.\n\n"
                                     "Hallo, %s\n\nIhre Registrierung ist abgeschlossen.";

} // namespace

namespace {

// The operation; refused tells that the temporary password proved nothing (no invitation for the
// account, or a wrong one), which is answered once the store is released.
kelBaxErrorType acceptInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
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
  // Still valid during its expiry second.
  if (KelBaxGetInvitationClock() > invitation.expirationTime)
    return kelBaxInvitationExpired;
  const bool matches = KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) == kelBaxOk;
  // Nothing needs the clear text any more; the mail below must not go out with it still in memory.
  temporaryPassword->clear();
  if (!matches) {
    refused = true;
    return kelBaxIncorrectPassword;
  }
  KelBaxAuditSetActor(invitedUser->nickname);
  if (KelBaxValidateUserInformation(invitedUser) != kelBaxOk)
    return kelBaxInvalidUserData;
  // The encoding is stored as a field of the users file.
  if (invitedUser->password.find_first_of(":\n\r") != std::string::npos)
    return kelBaxInvalidUserData;

  const std::uint64_t userId = invitedUser->userId;
  kelBaxUsersFileRewrite users;
  if (const kelBaxErrorType code = users.read(
          configuration, [userId](std::size_t, const kelBaxUserLineView &user) { return user.userId == userId; });
      code != kelBaxOk)
    return code;
  // Only an account that has never had a password can be completed: an invitation left behind for
  // an id that a later account took must not hand that account over.
  if (users.kept().empty() || !users.kept().front().record.password.empty())
    return kelBaxInvitationNotFound;
  users.kept().front().record.password = invitedUser->password;

  std::erase_if(invitations, [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; });
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, users, *configuration); code != kelBaxOk)
    return code;
  std::string invitationsContent;
  if (const kelBaxErrorType code = KelBaxBuildInvitationsFileContent(invitations, true, &invitationsContent);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->invitedUsersDataFilename, std::move(invitationsContent), kelBaxNoBackup);
      code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (transaction.commit() != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  transaction.close();

  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxSendNotificationMail(invitedUser->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    KelBaxFormat(welcomeText, nickname, nickname, nickname));
}

} // namespace

kelBaxErrorType KelBaxAcceptInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  bool refused = false;
  const kelBaxErrorType code = acceptInvite(configuration, temporaryPassword, invitedUser, refused);
  if (!refused)
    return code;
  temporaryPassword->clear();
  return KelBaxAnswerFailedLogin(invitedUser->nickname, code);
}
