#include "kelBaxRunConfiguration.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxErrorLine.h"
#include "kelBaxFunctions.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxStore.h"

namespace {

// A deployment whose program lost its set-user-id bit (cmake --install over it puts a plain copy in
// place): the system configuration's directory is there, handed to the account, and the caller has no
// file of his own to use instead. Without this he would only see that a file cannot be opened.
bool setupLost() {
  struct stat own {};
  if (lstat(kelBaxDefaultConfigurationFileName, &own) == 0 || errno != ENOENT)
    return false;
  const std::string file = kelBaxSystemConfigurationFile;
  const std::string directory = file.substr(0, file.rfind('/') + 1);
  struct stat status {};
  return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid != KelBaxCallerUid();
}

} // namespace

kelBaxErrorType KelBaxSettleRunConfigurationFile(kelBaxRunState &state) {
  std::string &configuration = state.arguments[kelBaxConfigurationSuboption];
  if (KelBaxIsPrivilegedRun()) {
    if (configuration.empty()) {
      // From here on the run is the account's alone: its caller can no longer signal or trace it.
      if (const kelBaxErrorType result = KelBaxBecomeAccountForGood(); result != kelBaxOk)
        return KelBaxReportError(result, state.language);
      configuration = kelBaxSystemConfigurationFile;
      return kelBaxOk;
    }
    if (const kelBaxErrorType result = KelBaxDropPrivilegesForGood(); result != kelBaxOk)
      return KelBaxReportError(result, state.language);
  }
  if (configuration.empty()) {
    // Said in the language asked for, whenever the command would settle it.
    if (!KelBaxIsPrivilegedRun() && setupLost())
      return KelBaxReportError(kelBaxSetupNeeded,
                               KelBaxGetLanguageIndex(state.argument(kelBaxLanguageSuboption).c_str()));
    configuration = kelBaxDefaultConfigurationFileName;
  }
  return kelBaxOk;
}

kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style,
                                           kelBaxDataUseType use) {
  const std::string &fileName = state.argument(kelBaxConfigurationSuboption);
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &state.configuration);
  if (result == kelBaxOk) {
    // Every command that touches the data files reads the configuration first; a wait for the store's
    // lock is announced in the run's language, and so is a change that is made but whose files the
    // next run has to put in order.
    KelBaxSetStoreNotices(KelBaxGetCliUserInterface(kelBaxStoreWaitMessage, state.language),
                          KelBaxGetCliUserInterface(kelBaxStoreUnfinishedMessage, state.language));
    if (use == kelBaxUsesNoData)
      return kelBaxOk;
    std::string offendingPath;
    if (KelBaxCheckStoreIsPrivate(state.configuration, offendingPath) == kelBaxOk)
      return kelBaxOk;
    std::printf(" > While checking %s...\n", offendingPath.c_str());
    return KelBaxReportError(kelBaxInsecureDataFiles, state.language);
  }
  switch (style) {
  case kelBaxReportWithFileName:
    std::printf(" > While reading %s...\n", fileName.c_str());
    return KelBaxReportError(result, state.language);
  case kelBaxReportPlainly:
    return KelBaxReportError(result, state.language);
  case kelBaxReportAsInvalidFile:
    break;
  }
  return KelBaxReportError(kelBaxInvalidConfigurationFile, state.language);
}
