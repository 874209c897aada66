// -C: write the configuration file if none exists, then create the users file with the administrator.
#include "kelBaxCommandHandlers.h"

kelBaxErrorType KelBaxRunConfigureCommand(kelBaxRunState &state) {
  // To come. The language is settled and the four name and e-mail arguments are present; the file
  // must be written before it is read, so this handler reads the configuration itself (failures
  // reported with the file name, kelBaxReportWithFileName).
  return KelBaxReportCommandNotYetSupported(state);
}
