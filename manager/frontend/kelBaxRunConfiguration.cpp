#include "kelBaxRunConfiguration.h"

#include <cstdio>

#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxErrorLine.h"
#include "kelBaxPrivateDataFiles.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreTransaction.h"

kelBaxErrorType KelBaxSettleRunConfigurationFile(kelBaxRunState &state) {
  std::string &configuration = state.arguments[kelBaxConfigurationSuboption];
  if (KelBaxIsPrivilegedRun()) {
    if (configuration.empty()) {
      configuration = kelBaxSystemConfigurationFile;
      return kelBaxOk;
    }
    if (const kelBaxErrorType result = KelBaxDropPrivilegesForGood(); result != kelBaxOk)
      return KelBaxReportError(result, state.language);
  }
  if (configuration.empty())
    configuration = kelBaxDefaultConfigurationFileName;
  return kelBaxOk;
}

kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style,
                                           kelBaxDataUseType use) {
  const std::string &fileName = state.argument(kelBaxConfigurationSuboption);
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &state.configuration);
  if (result == kelBaxOk) {
    // Every command that touches the data files reads the configuration first; a wait for the store's
    // lock is announced in the run's language.
    KelBaxSetStoreWaitNotice(KelBaxGetCliUserInterface(kelBaxStoreWaitMessage, state.language));
    // So is a change that is made but whose files the next run has to put in order.
    KelBaxSetStoreUnfinishedNotice(KelBaxGetCliUserInterface(kelBaxStoreUnfinishedMessage, state.language));
    if (use == kelBaxUsesNoData)
      return kelBaxOk;
    std::string offendingPath;
    if (KelBaxCheckPrivateDataFiles(state.configuration, offendingPath) == kelBaxOk)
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
