#include "kelBaxCommandSteps.h"

#include <cstdio>

#include "kelBaxAuthentication.h"
#include "kelBaxCliUserInterface.h"

const char *KelBaxCliText(std::uint32_t message, const kelBaxRunState &state) {
  return KelBaxGetCliUserInterface(message, state.language);
}

void KelBaxPrintCliLine(std::uint32_t message, const kelBaxRunState &state) {
  std::printf("%s\n", KelBaxCliText(message, state));
}

void KelBaxPrintSendInvitationAgainLine(const std::string &nickname, const kelBaxRunState &state) {
  std::printf("%s kelBax -r user=%s\n", KelBaxCliText(kelBaxInvitationNotMailedMessage, state), nickname.c_str());
}

kelBaxErrorType KelBaxLogCallerIn(kelBaxRunState &state) {
  if (const kelBaxErrorType result =
          KelBaxCliAskUserCredentials(&state.callerNickname, &state.callerPassword, state.language);
      result != kelBaxOk)
    return result;
  return KelBaxLogin(state.callerNickname.c_str(), &state.callerPassword, &state.configuration, &state.caller);
}

kelBaxErrorType KelBaxStartCallerCommand(kelBaxRunState &state, const kelBaxCallerStartType &start,
                                         const char *&caller) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, start.configurationFailure); result != kelBaxOk)
    return result;
  kelBaxErrorType login = KelBaxLogCallerIn(state);
  caller = state.caller.nickname.c_str();
  // A locked account's owner cannot log in, but the login has checked his password before it said
  // so: that is proof enough to ask for his own account to be unlocked, and for nothing else.
  if (start.lockedCaller == kelBaxLockedOwnerAdmitted && login == kelBaxAccountLocked &&
      state.callerNickname == state.argument(kelBaxUserSuboption)) {
    login = kelBaxOk;
    caller = state.callerNickname.c_str();
  }
  if (login != kelBaxOk)
    return KelBaxReportError(login, state.language);
  return kelBaxOk;
}
