// -P, -T and -F: the PostgreSQL store's tables, and a system's move into it and back, by the host's
// administrator.
#include <cstdint>
#include <cstdio>

#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxCopyStore.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunPrivileges.h"

namespace {

// A copy holds every password encoding, and the tables are the system's: as for -b, only the build's
// administrator, whatever account he may also hold.
bool byAdministrator() { return static_cast<std::uint64_t>(KelBaxCallerUid()) == kelBaxAdministratorUid; }

kelBaxErrorType reportCopy(kelBaxErrorType result, const kelBaxStoreContentsType &copied, kelBaxRunState &state) {
  if (result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s: %zu, %zu, %zu, %zu, %zu, %zu.\n", KelBaxCliText(kelBaxStoreCopiedMessage, state),
              copied.accounts.size(), copied.invitations.size(), copied.requests.size(), copied.locks.size(),
              copied.emailChanges.size(), copied.failedLogins.size());
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxRunPrepareCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName, kelBaxUsesNoData);
      result != kelBaxOk)
    return result;
  if (!byAdministrator())
    return KelBaxReportError(kelBaxPermissionDenied, state.language);
  if (const kelBaxErrorType result = KelBaxCreateStoreTables(state.configuration); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s\n", KelBaxCliText(kelBaxStoreTablesCreatedMessage, state));
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunTransferCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  if (!byAdministrator())
    return KelBaxReportError(kelBaxPermissionDenied, state.language);
  kelBaxStoreContentsType copied;
  return reportCopy(KelBaxCopyFilesToPostgres(state.configuration, &copied), copied, state);
}

kelBaxErrorType KelBaxRunFilesCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  if (!byAdministrator())
    return KelBaxReportError(kelBaxPermissionDenied, state.language);
  kelBaxStoreContentsType copied;
  return reportCopy(KelBaxCopyPostgresToFiles(state.configuration, &copied), copied, state);
}
