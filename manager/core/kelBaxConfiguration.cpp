#include "kelBaxConfiguration.h"

#include <cstring>
#include <fstream>
#include <string>

#include "kelBaxBuildSettings.h"
#include "kelBaxFunctions.h"

namespace {

constexpr std::size_t kelBaxMaximumConfigurationValueLength = 1024;

// Digits only: strtoul would also take a sign (and wrap "-1" round to the largest id) or overflow
// silently. An empty value is 0.
bool convertUserIdentifier(const std::string &value, std::uint64_t &result) {
  std::uint64_t number = 0;
  for (const char character : value) {
    if (character < '0' || character > '9')
      return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(character - '0');
    if (number > (UINT64_MAX - digit) / 10)
      return false;
    number = number * 10 + digit;
  }
  result = number;
  return true;
}

bool convertAlgorithm(const std::string &value, kelBaxCryptAlgorithmType &result) {
  static constexpr struct {
    const char *word;
    kelBaxCryptAlgorithmType algorithm;
  } words[] = {
      {"kelBaxDes", kelBaxDes},       {"0", kelBaxDes},    {"kelBaxMd5", kelBaxMd5}, {"1", kelBaxMd5},
      {"kelBaxSha256", kelBaxSha256}, {"5", kelBaxSha256}, {"kelBaxSha512", kelBaxSha512}, {"6", kelBaxSha512},
  };
  for (const auto &entry : words)
    if (value == entry.word) {
      result = entry.algorithm;
      return true;
    }
  return false;
}

bool isValidPathValue(const std::string &value) {
  // A NUL byte read from the file would otherwise cut the value short unnoticed.
  return value.find('\0') == std::string::npos &&
         KelBaxCheckStringField(value.c_str(), kelBaxPathCharacters, 1, kelBaxMaximumConfigurationValueLength) ==
             kelBaxOk;
}

kelBaxErrorType storeSetting(const std::string &key, const std::string &value,
                             kelBaxConfigurationOptionsType &options) {
  if (key == "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER")
    return convertUserIdentifier(value, options.administratorUserIdentifier) ? kelBaxOk : kelBaxInvalidUserId;

  struct pathSetting {
    const char *key;
    std::string kelBaxConfigurationOptionsType::*field;
    kelBaxErrorType failure;
  };
  static const pathSetting pathSettings[] = {
      {"KEL_BAX_PRIVATE_ROOT_DIRECTORY", &kelBaxConfigurationOptionsType::privateRootDirectory,
       kelBaxInvalidFilePath},
      {"KEL_BAX_DATA_DIRECTORY", &kelBaxConfigurationOptionsType::dataDirectory, kelBaxInvalidFilePath},
      {"KEL_BAX_COOKIES_DIRECTORY", &kelBaxConfigurationOptionsType::cookiesDirectory, kelBaxInvalidFilePath},
      {"KEL_BAX_USERS_DATA_FILENAME", &kelBaxConfigurationOptionsType::usersDataFilename, kelBaxInvalidFileName},
      {"KEL_BAX_INVITED_USERS_DATA_FILENAME", &kelBaxConfigurationOptionsType::invitedUsersDataFilename,
       kelBaxInvalidFileName},
      {"KEL_BAX_REQUESTING_USERS_DATA_FILENAME", &kelBaxConfigurationOptionsType::requestingUsersDataFilename,
       kelBaxInvalidFileName},
      {"KEL_BAX_LOCKED_USERS_DATA_FILENAME", &kelBaxConfigurationOptionsType::lockedUsersDataFilename,
       kelBaxInvalidFileName},
  };
  for (const pathSetting &setting : pathSettings)
    if (key == setting.key) {
      if (!isValidPathValue(value))
        return setting.failure;
      options.*setting.field = value;
      return kelBaxOk;
    }

  if (key == "KEL_BAX_PROJECT_NAME") {
    if (value.find('\0') != std::string::npos ||
        KelBaxCheckStringField(value.c_str(), kelBaxNameCharacters, 1, kelBaxMaximumNameLength) != kelBaxOk)
      return kelBaxInvalidProjectName;
    options.projectName = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_DEFAULT_ENCODING_ALGORITHM")
    return convertAlgorithm(value, options.defaultEncodingAlgorithm) ? kelBaxOk : kelBaxUnsupportedAlgorithm;
  return kelBaxInvalidConfigurationOption;
}

// One setting line, without its newline. The key runs from the first character that is not "=" to
// the next "="; the value from the first non-blank after that "=" to the next blank. A line that had
// its newline keeps a value even when nothing but blanks follow the "=" (the empty value then fails
// its own check); at the very end of the file such a line has no value at all.
kelBaxErrorType parseSettingLine(const std::string &line, bool endedByNewline,
                                 kelBaxConfigurationOptionsType &options) {
  const std::size_t keyStart = line.find_first_not_of('=');
  if (keyStart == std::string::npos)
    return kelBaxInvalidConfigurationOption;
  const std::size_t keyEnd = line.find('=', keyStart);
  if (keyEnd == std::string::npos)
    return kelBaxInvalidConfigurationOption;
  const std::string key = line.substr(keyStart, keyEnd - keyStart);

  const std::size_t valueStart = line.find_first_not_of(' ', keyEnd + 1);
  std::string value;
  if (valueStart == std::string::npos) {
    if (!endedByNewline)
      return kelBaxInvalidConfigurationOption;
  } else {
    value = line.substr(valueStart, line.find(' ', valueStart) - valueStart);
  }
  return storeSetting(key, value, options);
}

} // namespace

kelBaxErrorType KelBaxGetConfigurationOptionsValues(const char *fileName, kelBaxConfigurationOptionsType *options) {
  if (options == nullptr)
    return kelBaxNullPointer;

  // Every field starts from a known value, so a record used before cannot leak into this reading.
  *options = kelBaxConfigurationOptionsType{};
  const std::string dataDirectory = std::string(kelBaxDefaultRootDirectory) + "Data/";
  options->administratorUserIdentifier = kelBaxAdministratorUid;
  options->privateRootDirectory = kelBaxDefaultRootDirectory;
  options->dataDirectory = dataDirectory;
  options->cookiesDirectory = dataDirectory + "Cookies/";
  options->usersDataFilename = "users";
  options->invitedUsersDataFilename = "invited.users";
  options->requestingUsersDataFilename = "requesting.users";
  options->lockedUsersDataFilename = "locked.users";

  std::ifstream file(fileName != nullptr ? fileName : kelBaxDefaultConfigurationFileName, std::ios::binary);
  if (!file.is_open())
    return kelBaxCouldNotOpenFile;

  // Whole lines, however long: a long comment stays a comment and a long value fails its own check.
  std::string line;
  while (std::getline(file, line)) {
    const bool endedByNewline = !file.eof();
    if (line.empty() && endedByNewline)
      continue;
    if (line.front() == '#')
      continue;
    if (const kelBaxErrorType result = parseSettingLine(line, endedByNewline, *options); result != kelBaxOk)
      return result;
  }
  // Opening a directory succeeds; reading it does not.
  if (file.bad())
    return kelBaxCouldNotOpenFile;
  return kelBaxOk;
}
