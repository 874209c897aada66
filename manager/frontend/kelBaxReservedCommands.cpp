// -U, -l, -u, -r, -m, -e, -c and -g: accepted and checked, but no operation stands behind them.
#include "kelBaxCommandHandlers.h"
#include "kelBaxErrorLine.h"

// Their table entries require more keys than they count, so every run already ends at the count
// check with kelBaxTooFewArguments; this only keeps that answer should the table ever change.
kelBaxErrorType KelBaxRunReservedCommand(kelBaxRunState &) {
  return KelBaxReportError(kelBaxTooFewArguments, kelBaxEnglish);
}
