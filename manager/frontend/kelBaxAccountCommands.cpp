// -a, -i, -t and -j: add and invite users, accept and reject invitations.
#include "kelBaxCommandHandlers.h"
#include "kelBaxRunConfiguration.h"

kelBaxErrorType KelBaxRunAddCommand(kelBaxRunState &state) {
  // Nothing is printed before the configuration is read, so reading it first changes nothing visible.
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportAsInvalidFile); result != kelBaxOk)
    return result;
  // To come: log the caller in and add a user whose password is typed now.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunInviteCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportAsInvalidFile); result != kelBaxOk)
    return result;
  // To come: log the caller in and invite a user (temporary password by e-mail).
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunAcceptCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  // To come: accept the invitation of the user argument and set the new password.
  return KelBaxReportCommandNotYetSupported(state);
}

kelBaxErrorType KelBaxRunRejectCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // To come: reject the invitation of the user argument (which may be absent).
  return KelBaxReportCommandNotYetSupported(state);
}
