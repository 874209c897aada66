// -U, -l, -u, -r, -m, -e, -c and -g: account maintenance by a logged-in caller.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kelBaxDecimal.h"
#include "kelBaxAuthentication.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxConfirmEmailChange.h"
#include "kelBaxGetUnlockingRequests.h"
#include "kelBaxLockUser.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxUnlockUser.h"

namespace {

const char *cliText(std::uint32_t message, const kelBaxRunState &state) {
  return KelBaxGetCliUserInterface(message, state.language);
}

// Asks for nickname and password and checks them; state.caller holds the account afterwards.
kelBaxErrorType logCallerIn(kelBaxRunState &state) {
  if (const kelBaxErrorType result =
          KelBaxCliAskUserCredentials(&state.callerNickname, &state.callerPassword, state.language);
      result != kelBaxOk)
    return result;
  return KelBaxLogin(state.callerNickname.c_str(), &state.callerPassword, &state.configuration, &state.caller);
}

// The configuration, then the login, both reported in the run's language; 0 when the caller is in.
kelBaxErrorType startMaintenance(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  if (const kelBaxErrorType result = logCallerIn(state); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  return kelBaxOk;
}

// The operation's answer: its error line, or the success line.
kelBaxErrorType finish(kelBaxRunState &state, kelBaxErrorType result, std::uint32_t doneMessage) {
  if (result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s\n", cliText(doneMessage, state));
  return kelBaxOk;
}

// YYYY-MM-DD in UTC.
std::string formatDate(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  char text[32] = "";
  if (gmtime_r(&time, &calendar) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d", &calendar);
  return text;
}

} // namespace

kelBaxErrorType KelBaxRunUnlockingRequestsCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  std::vector<kelBaxLockedAccountType> locked;
  if (const kelBaxErrorType result =
          KelBaxGetUnlockingRequests(&state.configuration, state.caller.nickname.c_str(), locked);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s:\n\n", cliText(kelBaxLockedAccountsMessage, state));
  std::printf("    %-20s%-40s%-40s%-12s%s\n", "NICKNAME", "NAME", "EMAIL", "LOCKED", "UNLOCKING REQUESTED");
  int number = 0;
  for (const kelBaxLockedAccountType &entry : locked) {
    const std::string requested = entry.unlockRequestTime == 0 ? std::string(cliText(kelBaxNoMessage, state))
                                                               : std::string(cliText(kelBaxYesMessage, state)) + " (" +
                                                                     formatDate(entry.unlockRequestTime) + ")";
    std::printf("%2i. %-20s%-40s%-40s%-12s%s\n", ++number, entry.account.nickname.c_str(), entry.account.name.c_str(),
                entry.account.email.c_str(), formatDate(entry.lockTime).c_str(), requested.c_str());
  }
  std::printf("\n %s: %i.\n", cliText(kelBaxTotalMessage, state), number);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunLockCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(
      state,
      KelBaxLockUser(&state.configuration, state.caller.nickname.c_str(), state.argument(kelBaxUserSuboption).c_str()),
      kelBaxAccountLockedMessage);
}

kelBaxErrorType KelBaxRunUnlockCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  const std::string &target = state.argument(kelBaxUserSuboption);
  // A locked account's owner cannot log in, but the login has checked his password before it said
  // so: that is proof enough to ask for his own account to be unlocked, and for nothing else.
  kelBaxErrorType login = logCallerIn(state);
  const char *caller = state.caller.nickname.c_str();
  if (login == kelBaxAccountLocked && state.callerNickname == target) {
    login = kelBaxOk;
    caller = state.callerNickname.c_str();
  }
  if (login != kelBaxOk)
    return KelBaxReportError(login, state.language);
  kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
  const kelBaxErrorType result = KelBaxUnlockUser(&state.configuration, caller, target.c_str(), &outcome);
  return finish(state, result,
                outcome == kelBaxUnlockingRequested ? kelBaxUnlockingRequestedMessage : kelBaxAccountUnlockedMessage);
}

kelBaxErrorType KelBaxRunResetCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(state,
                KelBaxResetUserPassword(&state.configuration, state.caller.nickname.c_str(),
                                        state.argument(kelBaxUserSuboption).c_str()),
                kelBaxPasswordResetMessage);
}

kelBaxErrorType KelBaxRunModifyCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(state,
                KelBaxChangeUserName(&state.configuration, state.caller.nickname.c_str(),
                                     state.argument(kelBaxUserSuboption).c_str(),
                                     state.argument(kelBaxUsernameSuboption).c_str(),
                                     state.argument(kelBaxConfirmUsernameSuboption).c_str()),
                kelBaxNameChangedMessage);
}

kelBaxErrorType KelBaxRunEditCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(state,
                KelBaxChangeUserEmail(
                    &state.configuration, state.caller.nickname.c_str(), state.argument(kelBaxUserSuboption).c_str(),
                    state.argument(kelBaxEmailSuboption).c_str(), state.argument(kelBaxConfirmEmailSuboption).c_str()),
                kelBaxEmailChangeRequestedMessage);
}

kelBaxErrorType KelBaxRunConfirmCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(state,
                KelBaxConfirmEmailChange(&state.configuration, state.caller.nickname.c_str(),
                                         state.argument(kelBaxUserSuboption).c_str(),
                                         state.argument(kelBaxKeySuboption).c_str()),
                kelBaxEmailChangedMessage);
}

kelBaxErrorType KelBaxRunGroupCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = startMaintenance(state); result != kelBaxOk)
    return result;
  return finish(state,
                KelBaxChangeUserProfile(&state.configuration, state.caller.nickname.c_str(),
                                        state.argument(kelBaxUserSuboption).c_str(),
                                        KelBaxParseSaturatedNumber(state.argument(kelBaxProfileSuboption))),
                kelBaxProfileChangedMessage);
}
