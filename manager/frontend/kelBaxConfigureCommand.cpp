// -C: write the configuration file if none exists, then create the users file with the administrator.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kelBaxAddUser.h"
#include "kelBaxAuthentication.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxConfigureStore.h"
#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"
#include "kelBaxNicknames.h"
#include "kelBaxProfiles.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxTextFormat.h"

namespace {

// The administrator's nickname when none can be derived from the name.
constexpr const char administratorNickname[] = "admin";

std::string configurationFileText() {
  const std::string root = kelBaxDefaultRootDirectory;
  const std::string data = root + "Data/";
  // The identifier is written unsigned: the reader takes digits only, so a signed form of a large
  // uid could never be read back.
  return KelBaxFormat("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=%llu\n",
                      static_cast<unsigned long long>(kelBaxAdministratorUid)) +
         KelBaxFormat("KEL_BAX_PRIVATE_ROOT_DIRECTORY=%s\n", root.c_str()) +
         KelBaxFormat("KEL_BAX_DATA_DIRECTORY=%s\n", data.c_str()) +
         KelBaxFormat("KEL_BAX_COOKIES_DIRECTORY=%s\n", (data + "Cookies/").c_str()) +
         KelBaxFormat("KEL_BAX_USERS_DATA_FILENAME=%s\n", "users") +
         KelBaxFormat("KEL_BAX_INVITED_USERS_DATA_FILENAME=%s\n", "invited.users") +
         KelBaxFormat("KEL_BAX_REQUESTING_USERS_DATA_FILENAME=%s\n", "requesting.users") +
         KelBaxFormat("KEL_BAX_LOCKED_USERS_DATA_FILENAME=%s\n", "locked.users") +
         KelBaxFormat("KEL_BAX_PROJECT_NAME=%s\n", "Projeto") +
         KelBaxFormat("KEL_BAX_DEFAULT_ENCODING_ALGORITHM=%i\n", 6);
}

// Writes the configuration file unless something already exists under the name. The exclusive
// creation is the existence test itself: nothing can appear between test and creation, and a link
// planted under the name is never followed to create or truncate its target.
kelBaxErrorType writeConfigurationFileIfMissing(const std::string &fileName) {
  const int descriptor = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0)
    return errno == EEXIST ? kelBaxOk : kelBaxCouldNotCreateConfigurationFile;
  const bool written = KelBaxWriteAll(descriptor, configurationFileText());
  if (close(descriptor) != 0 || !written) {
    // Half a file would be taken for an edited one and never be written again.
    unlink(fileName.c_str());
    return kelBaxCouldNotCreateConfigurationFile;
  }
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxRunConfigureCommand(kelBaxRunState &state) {
  const std::string &configurationFile = state.argument(kelBaxConfigurationSuboption);
  if (const kelBaxErrorType result = writeConfigurationFileIfMissing(configurationFile); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;

  const kelBaxConfigurationOptionsType &configuration = state.configuration;
  // A name that cannot be built ends the run without a line.
  if (const kelBaxErrorType result = KelBaxCheckStoreNotConfigured(&configuration); result != kelBaxOk)
    return result == kelBaxSystemAlreadyConfigured ? KelBaxReportError(result, state.language) : result;

  kelBaxUserDataType &administrator = state.subject;
  administrator = kelBaxUserDataType{};
  administrator.nickname = administratorNickname;
  administrator.profile = kelBaxAdministratorProfile;
  administrator.name = state.argument(kelBaxUsernameSuboption);
  administrator.nameConfirmation = state.argument(kelBaxConfirmUsernameSuboption);
  administrator.email = state.argument(kelBaxEmailSuboption);
  administrator.emailConfirmation = state.argument(kelBaxConfirmEmailSuboption);

  // The build's administrator, not the configured identifier: whoever can write a configuration
  // file must not be able to name himself administrator.
  if (static_cast<std::uint64_t>(KelBaxCallerUid()) != kelBaxAdministratorUid) {
    std::printf("Permission denied.\n");
    return kelBaxPermissionDenied;
  }
  if (const kelBaxErrorType result = KelBaxValidateUserInformation(&administrator); result != kelBaxOk)
    return KelBaxReportError(result, state.language);

  if (const kelBaxErrorType result = KelBaxCreatePassword(&state.encodedPassword, state.language, &configuration);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);

  // A name of fewer than three kept words yields no nickname: the administrator stays "admin" rather
  // than getting an empty nickname nobody could log in with.
  std::string derived;
  if (KelBaxCreateNickname(administrator.name.c_str(), &derived, nullptr) == kelBaxOk)
    administrator.nickname = derived;

  administrator.password = state.encodedPassword;
  administrator.passwordConfirmation = state.encodedPassword;

  // Made only once everything the administrator gives has been accepted, right before his account:
  // a refused run leaves nothing behind in the data directory's place, which by default is a
  // system-wide one.
  if (const kelBaxErrorType result = KelBaxMakeDataDirectory(&configuration); result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  if (const kelBaxErrorType result = KelBaxAddUser(&configuration, &administrator); result != kelBaxOk)
    return KelBaxReportError(result, state.language);

  std::printf("%s %s %s.\n", KelBaxGetCliUserInterface(kelBaxAccountCreatedMessage, state.language),
              KelBaxGetCliUserInterface(kelBaxYourNicknameMessage, state.language), administrator.nickname.c_str());
  return kelBaxOk;
}
