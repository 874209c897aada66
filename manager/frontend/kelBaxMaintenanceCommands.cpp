// -U, -l, -u, -r, -m, -e, -c, -g and -D: account maintenance by a logged-in caller.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "kelBaxDecimal.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxConfirmEmailChange.h"
#include "kelBaxDeleteUser.h"
#include "kelBaxGetUnlockingRequests.h"
#include "kelBaxLockUser.h"
#include "kelBaxMachineListing.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxUnlockUser.h"

namespace {

// YYYY-MM-DD in UTC.
std::string formatDate(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // text starts out empty, so a time whose year does not fit std::tm gives an empty string, not
  // stray bytes. As an example, 86400 seconds gives "1970-01-02".
  std::tm calendar{};
  char text[32] = "";
  if (gmtime_r(&time, &calendar) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d", &calendar);
  return text;
}

void printLockedAccounts(const std::vector<kelBaxLockedAccountType> &locked, const kelBaxRunState &state) {
  std::printf("%s:\n\n", KelBaxCliText(kelBaxLockedAccountsMessage, state));
  // The four leading spaces match the "%2i. " that opens each row, so columns stay aligned up to
  // row 99. The 12 of LOCKED leaves two spaces after a ten-character date.
  std::printf("    %-20s%-40s%-40s%-12s%s\n", "NICKNAME", "NAME", "EMAIL", "LOCKED", "UNLOCKING REQUESTED");
  int number = 0;
  for (const kelBaxLockedAccountType &entry : locked) {
    // A request time of 0 stands for no request and is never shown as a date. For 86400 the cell
    // holds the yes text followed by " (1970-01-02)".
    const std::string requested = entry.unlockRequestTime == 0 ? std::string(KelBaxCliText(kelBaxNoMessage, state))
                                                               : std::string(KelBaxCliText(kelBaxYesMessage, state)) +
                                                                     " (" + formatDate(entry.unlockRequestTime) + ")";
    std::printf("%2i. %-20s%-40s%-40s%-12s%s\n", ++number, entry.account.nickname.c_str(), entry.account.name.c_str(),
                entry.account.email.c_str(), formatDate(entry.lockTime).c_str(), requested.c_str());
  }
  // number is also the row count, so an empty list still prints the headings and a total of 0.
  std::printf("\n %s: %i.\n", KelBaxCliText(kelBaxTotalMessage, state), number);
}

// The account the command acts on.
const char *target(const kelBaxRunState &state) { return state.argument(kelBaxUserSuboption).c_str(); }

} // namespace

kelBaxErrorType KelBaxRunUnlockingRequestsCommand(kelBaxRunState &state) {
  kelBaxListingFormatType format = kelBaxTableListing;
  if (const kelBaxErrorType result = KelBaxParseListingFormat(state.argument(kelBaxFormatSuboption), &format);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::vector<kelBaxLockedAccountType> locked;
  return KelBaxRunCallerCommand(
      state, kelBaxCallerStartType{},
      [&](const char *caller) { return KelBaxGetUnlockingRequests(&state.configuration, caller, locked); },
      [&] {
        if (format == kelBaxTableListing) {
          printLockedAccounts(locked, state);
          return;
        }
        kelBaxMachineListing records(stdout, format, {"lockTime", "unlockRequestTime"});
        for (const kelBaxLockedAccountType &entry : locked)
          records.record(entry.account, {entry.lockTime, entry.unlockRequestTime});
        records.finish();
      });
}

// The lambda returns the operation's code unchanged. The pointer from target() points into
// state.arguments, so that entry must not be modified while the operation runs.
kelBaxErrorType KelBaxRunLockCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxAccountLockedMessage, [&](const char *caller) {
    return KelBaxLockUser(&state.configuration, caller, target(state));
  });
}

kelBaxErrorType KelBaxRunUnlockCommand(kelBaxRunState &state) {
  // Unlocking can end in two ways, so this handler passes a closing step instead of one fixed
  // message. The operation writes outcome through the pointer and the closing step reads it, which
  // is why it lives outside both lambdas.
  kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
  return KelBaxRunCallerCommand(
      state, kelBaxCallerStartType{.lockedCaller = kelBaxLockedOwnerAdmitted},
      [&](const char *caller) { return KelBaxUnlockUser(&state.configuration, caller, target(state), &outcome); },
      [&] {
        // Only kelBaxUnlockingRequested selects the request text; any other outcome, including the
        // initial value, prints the unlocked text.
        KelBaxPrintCliLine(outcome == kelBaxUnlockingRequested ? kelBaxUnlockingRequestedMessage
                                                               : kelBaxAccountUnlockedMessage,
                           state);
      });
}

kelBaxErrorType KelBaxRunResetCommand(kelBaxRunState &state) {
  kelBaxResetOutcomeType outcome = kelBaxPasswordReset;
  const kelBaxErrorType result = KelBaxRunCallerCommand(
      state, kelBaxCallerStartType{},
      [&](const char *caller) {
        return KelBaxResetUserPassword(&state.configuration, caller, target(state), &outcome);
      },
      [&] {
        KelBaxPrintCliLine(outcome == kelBaxInvitationSentAgain ? kelBaxInvitationSentAgainMessage
                                                                : kelBaxPasswordResetMessage,
                           state);
      });
  if (result == kelBaxCouldNotSendEmail && outcome == kelBaxInvitationSentAgain)
    KelBaxPrintSendInvitationAgainLine(state.argument(kelBaxUserSuboption), state);
  return result;
}

kelBaxErrorType KelBaxRunModifyCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxNameChangedMessage, [&](const char *caller) {
    // The name and its confirmation are passed on uncompared. A key that was not given arrives as
    // an empty string, not as a null pointer.
    return KelBaxChangeUserName(&state.configuration, caller, target(state),
                                state.argument(kelBaxUsernameSuboption).c_str(),
                                state.argument(kelBaxConfirmUsernameSuboption).c_str());
  });
}

// The message passed here speaks of a requested change, not a finished one. The message for a
// changed address belongs to KelBaxRunConfirmCommand, which also passes the key.
kelBaxErrorType KelBaxRunEditCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxEmailChangeRequestedMessage, [&](const char *caller) {
    return KelBaxChangeUserEmail(&state.configuration, caller, target(state),
                                 state.argument(kelBaxEmailSuboption).c_str(),
                                 state.argument(kelBaxConfirmEmailSuboption).c_str());
  });
}

kelBaxErrorType KelBaxRunConfirmCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxEmailChangedMessage, [&](const char *caller) {
    return KelBaxConfirmEmailChange(&state.configuration, caller, target(state),
                                    state.argument(kelBaxKeySuboption).c_str());
  });
}

kelBaxErrorType KelBaxRunGroupCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxProfileChangedMessage, [&](const char *caller) {
    // The profile is kept as text in the run's arguments and becomes a number only for this call.
    return KelBaxChangeUserProfile(&state.configuration, caller, target(state),
                                   KelBaxParseSaturatedNumber(state.argument(kelBaxProfileSuboption)));
  });
}

kelBaxErrorType KelBaxRunDeleteCommand(kelBaxRunState &state) {
  return KelBaxRunCallerCommand(state, kelBaxAccountDeletedMessage, [&](const char *caller) {
    return KelBaxDeleteUser(&state.configuration, caller, target(state));
  });
}
