// -n, -v, -d and -p: request registration, approve and disapprove requests, change a password.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kelBaxApproveRegistrationRequest.h"
#include "kelBaxAuthentication.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxNicknames.h"
#include "kelBaxProfiles.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxTerminalPrompt.h"

namespace {

// The new password twice, without echo. A line that is missing or too long leaves its entry empty,
// which the operation refuses like any other invalid password.
void askNewPassword(kelBaxRunState &state) {
  KelBaxPromptWithoutEcho(KelBaxCliText(kelBaxNewPasswordPromptMessage, state), kelBaxSecret::kelBaxCapacity,
                          &state.newPassword);
  KelBaxPromptWithoutEcho(KelBaxCliText(kelBaxNewPasswordConfirmationPromptMessage, state),
                          kelBaxSecret::kelBaxCapacity, &state.newPasswordConfirmation);
}

using kelBaxDecisionType = kelBaxErrorType (*)(const kelBaxConfigurationOptionsType *, const char *, const char *);

// -v and -d: only the friend the request names can decide on it, and the operation checks that
// against the nickname that has just logged in.
kelBaxErrorType decideOnRequest(kelBaxRunState &state, kelBaxDecisionType decide, std::uint32_t doneMessage) {
  return KelBaxRunCallerCommand(state, doneMessage, [&](const char *) {
    // The username argument is required and checked by the parser, but names nobody here.
    return decide(&state.configuration, state.callerNickname.c_str(), state.argument(kelBaxUserSuboption).c_str());
  });
}

// The caller's own password when no user is named; another user's takes the profile that may set it.
kelBaxErrorType changePassword(kelBaxRunState &state, const char *caller) {
  const std::string &target = state.argument(kelBaxUserSuboption);
  kelBaxErrorType result = kelBaxOk;
  if (target.empty()) {
    askNewPassword(state);
    // The stored encoding the login handed back proves the current password to the operation.
    result = KelBaxChangeUserPassword(&state.configuration, nullptr, caller, state.caller.password.c_str(),
                                      &state.newPassword, &state.newPasswordConfirmation);
  } else {
    // Refused before anyone types a password that could not be used.
    if (state.caller.profile != kelBaxPasswordAdministratorProfile)
      return kelBaxPermissionDenied;
    askNewPassword(state);
    result = KelBaxChangeUserPassword(&state.configuration, caller, target.c_str(), nullptr, &state.newPassword,
                                      &state.newPasswordConfirmation);
  }
  state.newPassword.clear();
  state.newPasswordConfirmation.clear();
  return result;
}

} // namespace

kelBaxErrorType KelBaxRunNewCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  kelBaxUserDataType &newcomer = state.subject;
  newcomer = kelBaxUserDataType{};
  newcomer.profile = kelBaxRequestingProfile;
  newcomer.name = state.argument(kelBaxUsernameSuboption);
  newcomer.nameConfirmation = state.argument(kelBaxConfirmUsernameSuboption);
  newcomer.email = state.argument(kelBaxEmailSuboption);
  newcomer.emailConfirmation = state.argument(kelBaxConfirmEmailSuboption);

  if (const kelBaxErrorType result =
          KelBaxSelectNickname(newcomer.name.c_str(), &newcomer.nickname, &state.configuration);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  if (const kelBaxErrorType result = KelBaxCreatePassword(&state.encodedPassword, state.language, &state.configuration);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  newcomer.password = state.encodedPassword;
  newcomer.passwordConfirmation = state.encodedPassword;

  // The operation compares the confirmations itself.
  if (const kelBaxErrorType result = KelBaxRequestRegistration(
          &state.configuration, state.argument(kelBaxFriendEmailSuboption).c_str(), &newcomer);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  // No final period: the nickname ends the line, so it can be copied as it stands.
  std::printf("%s %s %s\n", KelBaxCliText(kelBaxRequestRegisteredMessage, state),
              KelBaxCliText(kelBaxNewUserNicknameMessage, state), newcomer.nickname.c_str());
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunApproveCommand(kelBaxRunState &state) {
  return decideOnRequest(state, KelBaxApproveRegistrationRequest, kelBaxRequestApprovedMessage);
}

kelBaxErrorType KelBaxRunDisapproveCommand(kelBaxRunState &state) {
  return decideOnRequest(state, KelBaxDisapproveRegistrationRequest, kelBaxRequestDisapprovedMessage);
}

kelBaxErrorType KelBaxRunPasswordCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxPasswordChangedMessage,
                                [&](const char *caller) { return changePassword(state, caller); });
}
