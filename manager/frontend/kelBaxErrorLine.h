// The one-line failure reports of the command line; all of them go to standard output, except the
// one that says standard output itself failed.
#pragma once

#include "kelBaxErrors.h"

// "ERROR (#code): text." in the given language.
void KelBaxPrintErrorLine(kelBaxErrorType code, kelBaxLanguageType language);

// Prints the error line and hands the code back as the run's exit status.
kelBaxErrorType KelBaxReportError(kelBaxErrorType code, kelBaxLanguageType language);

// An unknown or ambiguous command option: always English, no error prefix.
void KelBaxPrintInvalidOption();

// Ends the run's output: when standard output could not take all of it (a full disk, a closed
// pipe), says so on standard error and fails a run that had succeeded with
// kelBaxIncorrectEnvironment; a failed run keeps its own code. Returns the run's exit status.
kelBaxErrorType KelBaxFinishStandardOutput(kelBaxErrorType status, kelBaxLanguageType language);
