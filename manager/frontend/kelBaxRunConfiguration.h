// Reading the configuration file of a run, and the three ways a command reports that it failed.
#pragma once

#include "kelBaxErrors.h"
#include "kelBaxRunState.h"

enum kelBaxConfigurationFailureStyleType {
  kelBaxReportWithFileName,  // " > While reading <file>...", then the reader's error line
  kelBaxReportPlainly,       // the reader's error line
  kelBaxReportAsInvalidFile, // the error line of kelBaxInvalidConfigurationFile, whatever the reader said
};

// Reads the file named by the configuration argument into state.configuration. On failure prints
// in the given style and the run's current language, and returns the exit status.
kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style);
