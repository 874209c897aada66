#include "kelBaxRejectInvite.h"

#include <vector>

#include "kelBaxDataFiles.h"
#include "kelBaxFileSnapshot.h"
#include "kelBaxFindInvitation.h"
#include "kelBaxInvitations.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreLock.h"

namespace {

constexpr const char farewellText[] =
    "Hello, %s\n\n Your data was removed from our system. Thanks for your attention.\n\n"
    "Ola, %s\n\n seus dados foram removidos do nosso sistema. Obrigado pela atencao.\n\n"
    "Hallo, %s\n\nIhre Informationen wurden aus unserer Datenbank entfernt. Danke fur Ihre Aufmerksamkeit.";

} // namespace

kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxSecret *temporaryPassword, const kelBaxUserDataType *invitedUser) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;

  kelBaxStoreLock lock;
  if (const kelBaxErrorType code = lock.acquire(configuration); code != kelBaxOk)
    return code;

  std::vector<kelBaxInvitationDataType> invitations;
  kelBaxInvitationDataType invitation;
  if (const kelBaxErrorType code = KelBaxFindInvitation(configuration, invitedUser->userId, invitations, invitation);
      code != kelBaxOk)
    return code;
  // The expiry does not matter: an expired invitation can still be turned down.
  if (KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) != kelBaxOk)
    return kelBaxIncorrectPassword;

  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  const std::uint64_t userId = invitedUser->userId;
  std::erase_if(users, [userId](const kelBaxUserDataType &user) { return user.userId == userId; });
  std::erase_if(invitations, [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; });

  // The account goes first: the invitation is never removed while its account stays behind.
  kelBaxFileSnapshot usersBefore;
  if (const kelBaxErrorType code = usersBefore.take(configuration->dataDirectory, configuration->usersDataFilename,
                                                    kelBaxUsersTemporaryFilePattern);
      code != kelBaxOk)
    return code;
  if (KelBaxWriteUsersFileWithoutBackup(users, configuration) != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  if (KelBaxWriteInvitationsFileWithoutBackup(invitations, configuration) != kelBaxOk) {
    usersBefore.restore();
    return kelBaxCouldNotOpenFile;
  }
  lock.release();

  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxSendNotificationMail(invitedUser->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    KelBaxFormat(farewellText, nickname, nickname, nickname));
}
