// -s, -S, -q and -Q: list users and pending registration requests.
#include "kelBaxCommandHandlers.h"
#include "kelBaxRunConfiguration.h"

kelBaxErrorType KelBaxRunShowCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // To come: list every user.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunSearchCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // To come: search users by name, e-mail address and profile.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunRequestCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: list the pending registration requests addressed to the user argument.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunAllRequestsCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: list every pending registration request.
  return KelBaxReportCommandNotYetSupported(state);
}
