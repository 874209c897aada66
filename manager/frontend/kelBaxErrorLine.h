// The one-line failure reports of the command line; all of them go to standard output.
#pragma once

#include "kelBaxErrors.h"

// "ERROR (#code): text." in the given language.
void KelBaxPrintErrorLine(kelBaxErrorType code, kelBaxLanguageType language);

// Prints the error line and hands the code back as the run's exit status.
kelBaxErrorType KelBaxReportError(kelBaxErrorType code, kelBaxLanguageType language);

// An unknown or ambiguous command option: always English, no error prefix.
void KelBaxPrintInvalidOption();
