#include "kelBaxRunConfiguration.h"

#include <cstdio>

#include "kelBaxCliUserInterface.h"
#include "kelBaxErrorLine.h"
#include "kelBaxStoreLock.h"

kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style) {
  const std::string &fileName = state.argument(kelBaxConfigurationSuboption);
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &state.configuration);
  if (result == kelBaxOk) {
    // Every command that touches the data files reads the configuration first; a wait for the store's
    // lock is announced in the run's language.
    KelBaxSetStoreWaitNotice(KelBaxGetCliUserInterface(kelBaxStoreWaitMessage, state.language));
    return kelBaxOk;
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
