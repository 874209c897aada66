/*
 * Formats a run's failures and hands the code back, so that a handler can report and return in one
 * statement. The last step flushes standard output, because buffered text may fail to reach a full
 * disk only at that point.
 */
#include "kelBaxErrorLine.h"

#include <cstdio>

void KelBaxPrintErrorLine(kelBaxErrorType code, kelBaxLanguageType language) {
  const char *text = KelBaxGetCliErrorMessage(code, language);
  // The session codes have no terminal text; they never reach the command line, but stay printable.
  std::printf("ERROR (#%i): %s.\n", static_cast<int>(code), text != nullptr ? text : "");
}

kelBaxErrorType KelBaxReportError(kelBaxErrorType code, kelBaxLanguageType language) {
  KelBaxPrintErrorLine(code, language);
  return code;
}

void KelBaxPrintInvalidOption() { std::printf("Invalid option. Type -h or --help for help.\n"); }

kelBaxErrorType KelBaxFinishStandardOutput(kelBaxErrorType status, kelBaxLanguageType language) {
  // ferror catches a write that failed earlier, which a successful fflush now would not show.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
    return status;
  std::fprintf(stderr, " > While writing the standard output...\n");
  std::fprintf(stderr, "ERROR (#%i): %s.\n", static_cast<int>(kelBaxIncorrectEnvironment),
               KelBaxGetCliErrorMessage(kelBaxIncorrectEnvironment, language));
  return status != kelBaxOk ? status : kelBaxIncorrectEnvironment;
}
