// -a, -i, -t, -j and -I: add and invite users, accept and reject invitations, import accounts.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kelBaxDecimal.h"
#include "kelBaxAcceptInvite.h"
#include "kelBaxAddUser.h"
#include "kelBaxAuthentication.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxFunctions.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxImportUsers.h"
#include "kelBaxInvitedUser.h"
#include "kelBaxNicknames.h"
#include "kelBaxPasswords.h"
#include "kelBaxProfiles.h"
#include "kelBaxRejectInvite.h"
#include "kelBaxRunConfiguration.h"

namespace {

// What -a and -i do once the caller is in: the rights and the new user's data checked, a nickname
// chosen, and the addition.
kelBaxErrorType addOrInvite(kelBaxRunState &state, bool invite) {
  const kelBaxConfigurationOptionsType &configuration = state.configuration;
  kelBaxUserDataType &subject = state.subject;

  // A smaller number carries more rights: nobody creates an account above his own.
  if (state.caller.profile > subject.profile)
    return kelBaxPermissionDenied;
  if (const kelBaxErrorType result = KelBaxValidateUserInformation(&subject); result != kelBaxOk)
    return result;
  // The read that chooses the nickname also prepares the addition, which then reads the file again
  // only if it has changed by the time the addition holds the lock.
  kelBaxAdditionPlan plan;
  if (const kelBaxErrorType result = KelBaxSelectNicknameForAddition(subject.name.c_str(), subject.email,
                                                                     &subject.nickname, &configuration, &plan);
      result != kelBaxOk)
    return result;

  // An empty password is what makes the addition an invitation.
  if (!invite) {
    if (const kelBaxErrorType result = KelBaxCreatePassword(&subject.password, state.language, &configuration);
        result != kelBaxOk)
      return result;
    subject.passwordConfirmation = subject.password;
  }

  state.caller = kelBaxUserDataType{};
  return KelBaxAddUser(&configuration, &subject, &plan);
}

// -a and -i differ only in whether the new user's password is typed now.
kelBaxErrorType runAddOrInvite(kelBaxRunState &state, bool invite) {
  kelBaxUserDataType &subject = state.subject;
  subject = kelBaxUserDataType{};
  subject.userId = 0;
  subject.profile = KelBaxParseSaturatedNumber(state.argument(kelBaxProfileSuboption));
  subject.email = state.argument(kelBaxEmailSuboption);
  subject.emailConfirmation = state.argument(kelBaxConfirmEmailSuboption);
  subject.name = state.argument(kelBaxUsernameSuboption);
  subject.nameConfirmation = state.argument(kelBaxConfirmUsernameSuboption);

  const kelBaxCallerStartType start{.configurationFailure = kelBaxReportAsInvalidFile};
  const kelBaxErrorType result = KelBaxRunCallerCommand(
      state, start, [&](const char *) { return addOrInvite(state, invite); },
      [&] {
        const kelBaxCliMessageType done = invite ? kelBaxUserInvitedMessage : kelBaxAccountCreatedMessage;
        std::printf("%s %s %s.\n", KelBaxCliText(done, state), KelBaxCliText(kelBaxNewUserNicknameMessage, state),
                    subject.nickname.c_str());
      });
  // Only the mail of a stored invitation is refused with 36; its temporary password is lost.
  if (invite && result == kelBaxCouldNotSendEmail)
    KelBaxPrintSendInvitationAgainLine(subject.nickname, state);
  return result;
}

// The profile of imported accounts when none is given.
constexpr std::uint64_t defaultImportProfile = 3;
// An import file beyond this is no list of accounts.
constexpr off_t largestImportFile = 64 * 1024 * 1024;

// The whole named file: a regular file only (a device or a pipe could feed the run for ever).
kelBaxErrorType readNamedFile(const kelBaxRunState &state, std::string *content) {
  if (!state.namedFile.valid())
    return kelBaxCouldNotOpenFile;
  struct stat status {};
  if (fstat(state.namedFile.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return kelBaxCouldNotOpenFile;
  if (status.st_size > largestImportFile)
    return kelBaxInvalidLength;
  content->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(state.namedFile.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return kelBaxCouldNotOpenFile;
    if (got == 0)
      return kelBaxOk;
    if (content->size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(largestImportFile))
      return kelBaxInvalidLength;
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

} // namespace

kelBaxErrorType KelBaxRunImportCommand(kelBaxRunState &state) {
  const std::string &profileText = state.argument(kelBaxProfileSuboption);
  const std::uint64_t profile = profileText.empty() ? defaultImportProfile : KelBaxParseSaturatedNumber(profileText);
  std::size_t imported = 0;
  return KelBaxRunCallerCommand(
      state, kelBaxCallerStartType{},
      [&](const char *) {
        // Only the administrator creates accounts without their owners' word.
        if (state.caller.profile != kelBaxAdministratorProfile)
          return kelBaxPermissionDenied;
        std::string content;
        if (const kelBaxErrorType result = readNamedFile(state, &content); result != kelBaxOk)
          return result;
        std::vector<kelBaxImportRefusalType> refusals;
        const kelBaxErrorType result = KelBaxImportUsers(&state.configuration, content, profile, &refusals, &imported);
        for (const kelBaxImportRefusalType &refusal : refusals) {
          std::printf("%s %zu: ", KelBaxCliText(kelBaxImportLineMessage, state), refusal.line);
          KelBaxPrintErrorLine(refusal.code, state.language);
        }
        return result;
      },
      [&] { std::printf("%s: %zu.\n", KelBaxCliText(kelBaxAccountsImportedMessage, state), imported); });
}

kelBaxErrorType KelBaxRunAddCommand(kelBaxRunState &state) { return runAddOrInvite(state, false); }

kelBaxErrorType KelBaxRunInviteCommand(kelBaxRunState &state) { return runAddOrInvite(state, true); }

kelBaxErrorType KelBaxRunAcceptCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  const kelBaxConfigurationOptionsType &configuration = state.configuration;

  // The temporary password of the invitation mail.
  kelBaxSecret &temporaryPassword = state.callerPassword;
  bool tooLong = false;
  KelBaxPromptSecret(kelBaxPasswordPromptMessage, state.language, kelBaxMaximumTemporaryPasswordLength,
                     &temporaryPassword, &tooLong);
  if (tooLong || KelBaxCheckTemporaryPassword(&temporaryPassword) != kelBaxOk)
    return KelBaxReportError(kelBaxInvalidPassword, state.language);

  kelBaxUserDataType &subject = state.subject;
  subject = kelBaxUserDataType{};
  if (const kelBaxErrorType result =
          KelBaxGetInvitedUser(&configuration, state.argument(kelBaxUserSuboption), &subject);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);

  kelBaxErrorType chosen =
      KelBaxPromptNewPasswordTwice(kelBaxNewPasswordPromptMessage, kelBaxNewPasswordConfirmationPromptMessage,
                                   state.language, &state.newPassword, &state.newPasswordConfirmation);
  if (chosen == kelBaxOk)
    chosen = KelBaxSetInvitedUserPassword(&configuration, &state.newPassword, &state.newPasswordConfirmation, &subject);
  state.newPassword.clear();
  state.newPasswordConfirmation.clear();
  if (chosen != kelBaxOk)
    return KelBaxReportError(chosen, state.language);

  const kelBaxErrorType result = KelBaxAcceptInvite(&configuration, &temporaryPassword, &subject);
  temporaryPassword.clear();
  if (result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  KelBaxPrintCliLine(kelBaxInvitationAcceptedMessage, state);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunRejectCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;

  // Taken as typed: a line too long for any temporary password is kept as nothing, which matches no
  // invitation.
  kelBaxSecret &temporaryPassword = state.callerPassword;
  KelBaxPromptSecret(kelBaxPasswordPromptMessage, state.language, kelBaxMaximumTemporaryPasswordLength,
                     &temporaryPassword, nullptr);

  kelBaxUserDataType &subject = state.subject;
  subject = kelBaxUserDataType{};
  if (const kelBaxErrorType result =
          KelBaxGetInvitedUser(&state.configuration, state.argument(kelBaxUserSuboption), &subject);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);

  const kelBaxErrorType result = KelBaxRejectInvite(&state.configuration, &temporaryPassword, &subject);
  temporaryPassword.clear();
  if (result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s.\n", KelBaxGetCliUserInterface(kelBaxInvitationRejectedMessage, state.language));
  return kelBaxOk;
}
