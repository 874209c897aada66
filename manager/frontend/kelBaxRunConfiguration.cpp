#include "kelBaxRunConfiguration.h"

#include <cstdio>

#include "kelBaxErrorLine.h"

kelBaxErrorType KelBaxReadRunConfiguration(kelBaxRunState &state, kelBaxConfigurationFailureStyleType style) {
  const std::string &fileName = state.argument(kelBaxConfigurationSuboption);
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &state.configuration);
  if (result == kelBaxOk)
    return kelBaxOk;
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
