#include "kelBaxFindInvitation.h"

#include <algorithm>

#include "kelBaxAudit.h"
#include "kelBaxFailedLoginDelay.h"
#include "kelBaxFunctions.h"
#include "kelBaxInvitationClock.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxTextFormat.h"

namespace {

// The answer; refused tells that the temporary password proved nothing (no invitation for the
// account, or a wrong one).
kelBaxErrorType
answerInvitation(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                 const kelBaxUserDataType *invitedUser, bool accepting,
                 const std::function<kelBaxErrorType(kelBaxStoreTransaction &, kelBaxUsersFileRewrite &)> &change,
                 const std::string &mailBody, bool &refused) {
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
  // Still valid during its expiry second. An expired invitation can still be turned down.
  if (accepting && KelBaxGetInvitationClock() > invitation.expirationTime)
    return kelBaxInvitationExpired;
  const bool matches = KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) == kelBaxOk;
  // Nothing needs the clear text any more; the mail below must not go out with it still in memory.
  temporaryPassword->clear();
  if (!matches) {
    refused = true;
    return kelBaxIncorrectPassword;
  }
  KelBaxAuditSetActor(invitedUser->nickname);

  // The staged users file copies its unchanged lines from the file this rewrite holds open.
  kelBaxUsersFileRewrite users;
  if (const kelBaxErrorType code = change(transaction, users); code != kelBaxOk)
    return code;
  const std::uint64_t userId = invitedUser->userId;
  std::erase_if(invitations, [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; });
  if (const kelBaxErrorType code = KelBaxStageInvitations(transaction, *configuration, invitations); code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (transaction.commit() != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  transaction.close();
  return KelBaxSendNotificationMail(*configuration, invitedUser->email,
                                    KelBaxFormat("%s", configuration->projectName.c_str()), mailBody);
}

} // namespace

kelBaxErrorType KelBaxFindInvitation(const kelBaxConfigurationOptionsType *configuration, std::uint64_t userId,
                                     std::vector<kelBaxInvitationDataType> &invitations,
                                     kelBaxInvitationDataType &invitation) {
  if (const kelBaxErrorType code = KelBaxGetInvitationList(&invitations, configuration); code != kelBaxOk)
    return code;
  const auto matches = [userId](const kelBaxInvitationDataType &candidate) { return candidate.userId == userId; };
  const auto filed = std::find_if(invitations.begin(), invitations.end(), matches);
  if (filed == invitations.end())
    return kelBaxInvitationNotFound;
  invitation = *filed;
  return kelBaxOk;
}

kelBaxErrorType
KelBaxAnswerInvitation(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                       const kelBaxUserDataType *invitedUser, bool accepting,
                       const std::function<kelBaxErrorType(kelBaxStoreTransaction &, kelBaxUsersFileRewrite &)> &change,
                       const std::string &mailBody) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  bool refused = false;
  const kelBaxErrorType code =
      answerInvitation(configuration, temporaryPassword, invitedUser, accepting, change, mailBody, refused);
  if (!refused)
    return code;
  temporaryPassword->clear();
  return KelBaxAnswerFailedLogin(invitedUser->nickname, code);
}
