// -b: a backup of the data files, made by the host's administrator while other runs go on.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kelBaxBackupDataFiles.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunPrivileges.h"

kelBaxErrorType KelBaxRunBackupCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // The copy holds every password encoding and is made with the rights of the data's owner: only the
  // build's administrator, who sets the system up, may have one made, and no login of an account
  // (which a web user might own) opens that door.
  if (static_cast<std::uint64_t>(KelBaxCallerUid()) != kelBaxAdministratorUid)
    return KelBaxReportError(kelBaxPermissionDenied, state.language);
  const std::string &target = state.argument(kelBaxDirectorySuboption);
  std::vector<kelBaxBackupFileType> files;
  if (const kelBaxErrorType result = KelBaxBackupDataFiles(&state.configuration, target, files); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s %s:\n", KelBaxCliText(kelBaxBackupWrittenMessage, state), target.c_str());
  for (const kelBaxBackupFileType &file : files)
    std::printf("%s:%llu:%s\n", file.name.c_str(), static_cast<unsigned long long>(file.size), file.sha256.c_str());
  return kelBaxOk;
}
