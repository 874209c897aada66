// The steps the command handlers share. Most commands act for a logged-in caller, and all of them
// take one shape: read the configuration, ask for the caller's nickname and password and log him
// in, call one operation, then print its success output or its error line. Every failure is
// reported in the run's language, and its code is the run's exit status.
#pragma once

#include <cstdint>
#include <string>

#include "kelBaxErrorLine.h"
#include "kelBaxErrors.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunState.h"

// A text of the terminal catalog in the run's language.
const char *KelBaxCliText(std::uint32_t message, const kelBaxRunState &state);

// A text of the terminal catalog as one line of its own.
void KelBaxPrintCliLine(std::uint32_t message, const kelBaxRunState &state);

// After the error line of an invitation whose mail was refused: the invitation is kept, and the
// command that sends it again.
void KelBaxPrintSendInvitationAgainLine(const std::string &nickname, const kelBaxRunState &state);

// Asks for nickname and password and checks them; state.caller holds the account afterwards. The
// typed password is wiped by the login whatever it answers. Prints nothing.
kelBaxErrorType KelBaxLogCallerIn(kelBaxRunState &state);

enum kelBaxLockedCallerType {
  kelBaxLockedCallerRefused,
  // -u: the owner of a locked account, when the user argument names that account.
  kelBaxLockedOwnerAdmitted,
};

// How a command for a logged-in caller starts.
struct kelBaxCallerStartType {
  kelBaxConfigurationFailureStyleType configurationFailure = kelBaxReportPlainly;
  kelBaxLockedCallerType lockedCaller = kelBaxLockedCallerRefused;
};

// The configuration, then the login. On success caller is the nickname the operation acts for;
// otherwise the failure has been reported and its code is returned.
kelBaxErrorType KelBaxStartCallerCommand(kelBaxRunState &state, const kelBaxCallerStartType &start,
                                         const char *&caller);

// The whole command: operate(caller) returns the operation's code, printSuccess() prints what the
// command shows once the operation has succeeded.
template <typename Operation, typename Success>
kelBaxErrorType KelBaxRunCallerCommand(kelBaxRunState &state, const kelBaxCallerStartType &start, Operation operate,
                                       Success printSuccess) {
  const char *caller = nullptr;
  if (const kelBaxErrorType result = KelBaxStartCallerCommand(state, start, caller); result != kelBaxOk)
    return result;
  if (const kelBaxErrorType result = operate(caller); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  printSuccess();
  return kelBaxOk;
}

// The common case: the default start, and one catalog line on success.
template <typename Operation>
kelBaxErrorType KelBaxRunCallerCommand(kelBaxRunState &state, std::uint32_t doneMessage, Operation operate) {
  return KelBaxRunCallerCommand(state, kelBaxCallerStartType{}, operate,
                                [&state, doneMessage] { KelBaxPrintCliLine(doneMessage, state); });
}
