#include "kelBaxAcceptInvite.h"

#include <vector>

#include "kelBaxAddUser.h"
#include "kelBaxAuthentication.h"
#include "kelBaxDataFiles.h"
#include "kelBaxFileSnapshot.h"
#include "kelBaxFindInvitation.h"
#include "kelBaxInvitations.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreLock.h"

namespace {

constexpr const char welcomeText[] =
    "Hello, %s\n\n Welcome to our system! Your registration is complete.\n\n"
    "Ola, %s\n\n Seu cadastro esta completo.\n\n"
    "Hallo, %s\n\nIhre Registrierung ist abgeschlossen.";

} // namespace

kelBaxErrorType KelBaxAcceptInvite(const kelBaxConfigurationOptionsType *configuration,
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
  // Still valid during its expiry second.
  if (KelBaxGetInvitationClock() > invitation.expirationTime)
    return kelBaxInvitationExpired;
  if (KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) != kelBaxOk)
    return kelBaxIncorrectPassword;
  if (KelBaxValidateUserInformation(invitedUser) != kelBaxOk)
    return kelBaxInvalidUserData;
  // The encoding is stored as a field of the users file.
  if (invitedUser->password.find_first_of(":\n\r") != std::string::npos)
    return kelBaxInvalidUserData;

  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  for (kelBaxUserDataType &user : users)
    if (user.userId == invitedUser->userId) {
      user.password = invitedUser->password;
      break;
    }

  // The password is stored before the invitation goes: the account is never left with neither a
  // password nor an invitation to accept.
  kelBaxFileSnapshot usersBefore;
  if (const kelBaxErrorType code = usersBefore.take(configuration->dataDirectory, configuration->usersDataFilename,
                                                    kelBaxUsersTemporaryFilePattern);
      code != kelBaxOk)
    return code;
  kelBaxFileSnapshot backupBefore;
  backupBefore.take(configuration->dataDirectory, configuration->usersDataFilename + ".backup",
                    kelBaxUsersTemporaryFilePattern);
  if (const kelBaxErrorType code = KelBaxWriteUsersFile(users, configuration); code != kelBaxOk)
    return code;
  const std::uint64_t userId = invitedUser->userId;
  std::erase_if(invitations, [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; });
  if (KelBaxWriteInvitationsFileWithoutBackup(invitations, configuration) != kelBaxOk) {
    usersBefore.restore();
    backupBefore.restore();
    return kelBaxCouldNotOpenFile;
  }
  lock.release();

  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxSendNotificationMail(invitedUser->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    KelBaxFormat(welcomeText, nickname, nickname, nickname));
}
