// -n, -v, -d and -p: request registration, approve and disapprove requests, change a password.
#include "kelBaxCommandHandlers.h"
#include "kelBaxRunConfiguration.h"

kelBaxErrorType KelBaxRunNewCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: request registration through the friend named by friend-email.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunApproveCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: log the friend in and approve the request of the user argument.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunDisapproveCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: log the friend in and disapprove the request of the user argument.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunPasswordCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: log the caller in and change the caller's password, or the user argument's.
  return KelBaxReportCommandNotYetSupported(state);
}
