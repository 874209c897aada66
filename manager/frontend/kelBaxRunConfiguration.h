// Reading the configuration file of a run, and the three ways a command reports that it failed.
#pragma once

#include "kelBaxErrors.h"
#include "kelBaxRunState.h"

enum kelBaxConfigurationFailureStyleType {
  kelBaxReportWithFileName,  // " > While reading <file>...", then the reader's error line
  kelBaxReportPlainly,       // the reader's error line
  kelBaxReportAsInvalidFile, // the error line of kelBaxInvalidConfigurationFile, whatever the reader said
};

enum kelBaxDataUseType {
  kelBaxUsesDataDirectory, // the data directory and its files must be private (66 otherwise)
  kelBaxUsesNoData,        // the command only shows the configuration or the help
};

// Chooses the configuration file of the run once its suboptions are read. An unprivileged run takes
// the configuration argument, or kel-bax.cfg in the working directory. A privileged run takes the
// installed system file, unless the caller names another: then it drops its privileges for good
// first, so no caller can point a privileged run at a file of his choosing. On failure prints the
// error line and returns the exit status.
kelBaxErrorType KelBaxSettleRunConfigurationFile(kelBaxRunState &state);

// Reads the file named by the configuration argument into state.configuration. On failure prints
// in the given style and the run's current language, and returns the exit status. For a command
// that uses the data directory, a data directory or file others could change is then refused with
// " > While checking <path>..." and the error line of kelBaxInsecureDataFiles.
kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style,
                                           kelBaxDataUseType use = kelBaxUsesDataDirectory);
