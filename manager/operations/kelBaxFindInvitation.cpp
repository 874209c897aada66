#include "kelBaxFindInvitation.h"

#include <algorithm>

#include "kelBaxAudit.h"
#include "kelBaxFunctions.h"
#include "kelBaxClock.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxAccountMaintenance.h"
#include "kelBaxTextFormat.h"

namespace {

// How an attempt ended, as far as its answer goes.
enum class attemptType { decided, refused, throttled };

// The answer. refused: the temporary password proved nothing (no invitation for the account, or a
// wrong one), and the failure is recorded; throttled: it was not even checked.
kelBaxErrorType answerInvitation(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                 const kelBaxUserDataType *invitedUser, bool accepting,
                                 const std::function<kelBaxErrorType(kelBaxStoreChange &)> &change,
                                 const std::string &mailBody, kelBaxPasswordCheck &check, attemptType &attempt) {
  kelBaxStoreSession<kelBaxStoreChange> session;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &session); code != kelBaxOk)
    return code;
  kelBaxStoreChange &store = *session;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(store, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    attempt = attemptType::throttled;
    return kelBaxTooManyFailedLogins;
  }

  std::vector<kelBaxInvitationDataType> invitations;
  kelBaxInvitationDataType invitation;
  kelBaxErrorType code = KelBaxFindInvitation(store, invitedUser->userId, invitations, invitation);
  bool matches = false;
  if (code == kelBaxOk)
    matches = KelBaxCheckPassword(temporaryPassword, invitation.temporaryPassword.c_str()) == kelBaxOk;
  // Nothing needs the clear text any more; the mail below must not go out with it still in memory.
  temporaryPassword->clear();
  if (code == kelBaxInvitationNotFound || (code == kelBaxOk && !matches)) {
    attempt = attemptType::refused;
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(store);
    return recorded != kelBaxOk ? recorded : code == kelBaxOk ? kelBaxIncorrectPassword : code;
  }
  if (code != kelBaxOk)
    return code;
  // Judged once the temporary password has matched: only its holder learns that the invitation is
  // there and has expired. Still valid during its expiry second. An expired one can still be
  // turned down.
  if (accepting && KelBaxNow() > invitation.expirationTime)
    return kelBaxInvitationExpired;
  KelBaxAuditSetActor(invitedUser->nickname);

  if (code = change(store); code != kelBaxOk)
    return code;
  if (code = store.removeInvitation(invitedUser->userId); code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (code = store.commit(); code != kelBaxOk)
    return KelBaxStoreCommitAnswer(code);
  store.close();
  return KelBaxSendNotificationMail(*configuration, invitedUser->email,
                                    KelBaxFormat("%s", configuration->projectName.c_str()), mailBody);
}

} // namespace

kelBaxErrorType KelBaxFindInvitation(kelBaxStoreReading &store, std::uint64_t userId,
                                     std::vector<kelBaxInvitationDataType> &invitations,
                                     kelBaxInvitationDataType &invitation) {
  if (const kelBaxErrorType code = store.invitations(&invitations); code != kelBaxOk)
    return code;
  const auto matches = [userId](const kelBaxInvitationDataType &candidate) { return candidate.userId == userId; };
  const auto filed = std::find_if(invitations.begin(), invitations.end(), matches);
  if (filed == invitations.end())
    return kelBaxInvitationNotFound;
  invitation = *filed;
  return kelBaxOk;
}

kelBaxErrorType KelBaxAnswerInvitation(const kelBaxConfigurationOptionsType *configuration,
                                       kelBaxSecret *temporaryPassword, const kelBaxUserDataType *invitedUser,
                                       bool accepting,
                                       const std::function<kelBaxErrorType(kelBaxStoreChange &)> &change,
                                       const std::string &mailBody) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  kelBaxPasswordCheck check;
  attemptType attempt = attemptType::decided;
  const kelBaxErrorType code =
      answerInvitation(configuration, temporaryPassword, invitedUser, accepting, change, mailBody, check, attempt);
  temporaryPassword->clear();
  switch (attempt) {
  case attemptType::throttled:
    return check.answerThrottled(invitedUser->nickname);
  case attemptType::refused:
    return check.answerFailure(invitedUser->nickname, code);
  default:
    return code;
  }
}
