// -h, -o, -N and -V: show the help text, show the configuration, start the terminal mode, show the
// version.
#include <cstdio>

#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxErrorLine.h"
#include "kelBaxFunctions.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunNcursesInterface.h"
#include "kelBaxShowCliHelp.h"
#include "kelBaxShowConfigurationValues.h"

namespace {

// -h and -o are where a new administrator looks first: a system not configured yet says how to.
kelBaxErrorType readConfigurationOrSayHowToMakeOne(kelBaxRunState &state) {
  const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName, kelBaxUsesNoData);
  if (result == kelBaxCouldNotOpenFile)
    std::puts(KelBaxGetCliUserInterface(kelBaxConfigureHintMessage, state.language));
  return result;
}

} // namespace

kelBaxErrorType KelBaxRunHelpCommand(kelBaxRunState &state) {
  // The help text uses nothing of the file, but a broken installation shows up here first. The
  // language is settled only afterwards, so such a failure is reported in English.
  if (const kelBaxErrorType result = readConfigurationOrSayHowToMakeOne(state); result != kelBaxOk)
    return result;
  state.language = KelBaxGetLanguageIndex(state.argument(kelBaxLanguageSuboption).c_str());
  KelBaxShowCliHelp(&state.configuration, state.language);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunOptionsCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = readConfigurationOrSayHowToMakeOne(state); result != kelBaxOk)
    return result;
  return KelBaxShowConfigurationValues(&state.configuration, state.language);
}

kelBaxErrorType KelBaxRunNcursesCommand(kelBaxRunState &state) {
  // The terminal mode reads no configuration file. Its only failure is having no terminal to run on.
  const kelBaxErrorType result =
      KelBaxRunNcursesInterface(&state.configuration, state.argument(kelBaxUserSuboption).c_str(), state.language);
  if (result == kelBaxIncorrectEnvironment)
    return KelBaxReportError(result, state.language);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunVersionCommand(kelBaxRunState &) {
  // Under the names the build takes them by, so that a packager can rebuild the same program.
  std::printf("kelBax %s\n", kelBaxVersion);
  std::printf("kelBaxAdministratorUid=%llu\n", static_cast<unsigned long long>(kelBaxAdministratorUid));
  std::printf("kelBaxDefaultRootDirectory=%s\n", kelBaxDefaultRootDirectory);
  std::printf("kelBaxSystemConfigurationFile=%s\n", kelBaxSystemConfigurationFile);
  std::printf("kelBaxSystemUser=%s\n", kelBaxSystemUser);
  std::printf("kelBaxSmtpRelayHost=%s\n", kelBaxSmtpRelayHost);
  std::printf("kelBaxSmtpRelayPort=%d\n", kelBaxSmtpRelayPort);
  std::printf("kelBaxSmtpTimeoutSeconds=%d\n", kelBaxSmtpTimeoutSeconds);
  std::printf("kelBaxSenderAddress=%s\n", kelBaxSenderAddress);
  std::printf("kelBaxWebBaseUrl=%s\n", kelBaxWebBaseUrl);
  std::printf("kelBaxStoreLockTimeoutSeconds=%u\n", kelBaxStoreLockTimeoutSeconds);
  std::printf("kelBaxFailedLoginDelayMilliseconds=%llu\n",
              static_cast<unsigned long long>(kelBaxFailedLoginDelayMilliseconds));
  std::printf("kelBaxFailedLoginLimit=%llu\n", static_cast<unsigned long long>(kelBaxFailedLoginLimit));
  std::printf("kelBaxFailedLoginWindowSeconds=%llu\n", static_cast<unsigned long long>(kelBaxFailedLoginWindowSeconds));
  return kelBaxOk;
}
