#include "kelBaxResetUserPassword.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAddUser.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxFunctions.h"
#include "kelBaxNewInvitation.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"

namespace {

// A new temporary password and 72 hours for the account's invitation, which keeps its place in the
// file; any other invitation filed for it goes, and with them every former temporary password. All
// in one commit, then the invitation mail.
kelBaxErrorType renewInvitation(kelBaxStoreParties &parties, const kelBaxConfigurationOptionsType &configuration,
                                kelBaxResetOutcomeType *outcome) {
  const kelBaxUserDataType &target = parties.target();
  const std::uint64_t userId = target.userId;
  kelBaxSecret temporaryPassword;
  kelBaxInvitationDataType renewed;
  if (const kelBaxErrorType code = KelBaxDrawInvitation(userId, temporaryPassword, renewed); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = parties.change().putInvitation(renewed); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = parties.change().commit(); code != kelBaxOk)
    return code;
  parties.close();
  if (outcome != nullptr)
    *outcome = kelBaxInvitationSentAgain;
  return KelBaxMailInvitation(configuration, target.nickname, target.email, temporaryPassword);
}

} // namespace

kelBaxErrorType KelBaxResetUserPassword(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname, kelBaxResetOutcomeType *outcome) {
  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxUserDataType &target = parties.target();
  if (!parties.callerHasRights() && parties.caller().profile != kelBaxPasswordAdministratorProfile)
    return kelBaxPermissionDenied;

  // A password given to an account that awaits acceptance would strand its invitation: only an
  // account without one can accept.
  if (target.password.empty()) {
    std::vector<kelBaxInvitationDataType> invitations;
    if (const kelBaxErrorType code = parties.change().invitations(&invitations); code != kelBaxOk)
      return code;
    const std::uint64_t userId = target.userId;
    if (std::any_of(invitations.begin(), invitations.end(),
                    [userId](const kelBaxInvitationDataType &filed) { return filed.userId == userId; }))
      return renewInvitation(parties, *configuration, outcome);
  }

  kelBaxSecret temporaryPassword;
  if (const kelBaxErrorType code =
          KelBaxCreateRandomString(kelBaxPasswordCharacters, kelBaxTemporaryPasswordLength, &temporaryPassword);
      code != kelBaxOk)
    return code;
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&temporaryPassword, kelBaxSha512, &encoding);
      code != kelBaxOk)
    return code;
  target.password = encoding;
  if (const kelBaxErrorType code = parties.commitTarget(); code != kelBaxOk)
    return code;
  parties.close();
  if (outcome != nullptr)
    *outcome = kelBaxPasswordReset;

  const std::string &account = target.nickname;
  // One paragraph per language around the temporary password.
  // The password stands on a line of its own: its alphabet has "." and "!", which a sentence around
  // it would make part of it to the reader's eye.
  const std::string englishBefore =
      "The password of your account " + account + " has been reset.\nYour temporary password is:\n";
  constexpr std::string_view englishAfter = "\nLog in with it and choose a new password at once with kelBax -p.";
  const std::string portugueseBefore =
      "A senha da sua conta " + account + " foi redefinida.\nSua senha temporaria e:\n";
  constexpr std::string_view portugueseAfter = "\nEntre com ela e escolha uma nova senha imediatamente com kelBax -p.";
  kelBaxWipedText english(englishBefore.size() + temporaryPassword.size() + englishAfter.size());
  english.append(englishBefore).append(temporaryPassword.view()).append(englishAfter);
  kelBaxWipedText portuguese(portugueseBefore.size() + temporaryPassword.size() + portugueseAfter.size());
  portuguese.append(portugueseBefore).append(temporaryPassword.view()).append(portugueseAfter);
  temporaryPassword.clear();
  return KelBaxSendMaintenanceMail(*configuration, target.email, english.text(), portuguese.text());
}
