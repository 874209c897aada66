#include "kelBaxDescriptor.h"
#include "kelBaxConfiguration.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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
      {"kelBaxDes", kelBaxDes},       {"0", kelBaxDes},    {"kelBaxMd5", kelBaxMd5},       {"1", kelBaxMd5},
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

// Letters, digits, "-" and "."; an IPv4 address is one too. 253 is the longest name the DNS carries.
bool isRelayHostName(const std::string &value) {
  static constexpr char hostCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
  return !value.empty() && value.size() <= 253 && value.find_first_not_of(hostCharacters) == std::string::npos;
}

bool convertRelayPort(const std::string &value, int &result) {
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int port = std::stoi(value);
  if (port < 1 || port > 65535)
    return false;
  result = port;
  return true;
}

// The rules of the accounts' own addresses, and a name on both sides of the "@".
bool isSenderAddress(const std::string &value) {
  const std::size_t at = value.find('@');
  return value.find('\0') == std::string::npos &&
         KelBaxCheckEmail(value.c_str(), kelBaxEmailCharacters, 1, kelBaxMaximumEmailLength) == kelBaxOk &&
         at != std::string::npos && at > 0 && at + 1 < value.size();
}

// The invitation link is this URL followed by the page's path, so it ends in "/"; printable ASCII
// only, as a mail body and a browser both take it.
bool isWebBaseUrl(const std::string &value) {
  std::size_t schemeLength = 0;
  if (value.starts_with("http://"))
    schemeLength = 7;
  else if (value.starts_with("https://"))
    schemeLength = 8;
  else
    return false;
  if (value.size() > kelBaxMaximumConfigurationValueLength || value.size() <= schemeLength ||
      value[schemeLength] == '/' || !value.ends_with('/'))
    return false;
  for (const char character : value)
    if (character <= ' ' || character > '~')
      return false;
  return true;
}

// What libpq takes in a URI and reads as one word: printable ASCII without blanks. A password in
// it would sit in a file that names no secret; the password file is the place for one.
// A password may not hide in the query either ("?password=..."): -o shows the URI as it stands.
bool uriQueryNamesPassword(const std::string &value) {
  const std::size_t query = value.find('?');
  if (query == std::string::npos)
    return false;
  std::size_t start = query + 1;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find('&', start), value.size());
    const std::string_view parameter = std::string_view(value).substr(start, end - start);
    if (parameter.substr(0, parameter.find('=')) == "password")
      return true;
    start = end + 1;
  }
  return false;
}

bool isPostgresUri(const std::string &value) {
  std::size_t schemeLength = 0;
  if (value.starts_with("postgresql://"))
    schemeLength = 13;
  else if (value.starts_with("postgres://"))
    schemeLength = 11;
  else
    return false;
  if (value.size() > kelBaxMaximumConfigurationValueLength)
    return false;
  for (const char character : value)
    if (character <= ' ' || character > '~')
      return false;
  const std::size_t authorityEnd = value.find_first_of("/?", schemeLength);
  const std::string authority = value.substr(schemeLength, authorityEnd - schemeLength);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
    return false;
  return !uriQueryNamesPassword(value);
}

// A host name, an address, or the absolute directory of the server's Unix socket.
bool isDatabaseHost(const std::string &value) {
  static constexpr char hostCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.:";
  if (value.starts_with('/'))
    return isValidPathValue(value);
  return !value.empty() && value.size() <= 253 && value.find_first_not_of(hostCharacters) == std::string::npos;
}

// A database or role name as an administrator would type it: letters, digits, "_", "-", ".".
bool isDatabaseName(const std::string &value) {
  static constexpr char nameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
  return !value.empty() && value.size() <= 63 && value.find_first_not_of(nameCharacters) == std::string::npos;
}

kelBaxErrorType storeDatabaseSetting(const std::string &key, const std::string &value,
                                     kelBaxConfigurationOptionsType &options) {
  if (key == "KEL_BAX_STORE") {
    if (value == "files")
      options.storeKind = kelBaxStoreInFiles;
    else if (value == "postgresql")
      options.storeKind = kelBaxStoreInPostgres;
    else
      return kelBaxInvalidConfigurationFile;
    return kelBaxOk;
  }
  struct databaseSetting {
    const char *key;
    std::string kelBaxConfigurationOptionsType::*field;
    bool (*valid)(const std::string &);
  };
  static const databaseSetting databaseSettings[] = {
      {"KEL_BAX_POSTGRESQL_URI", &kelBaxConfigurationOptionsType::postgresUri, isPostgresUri},
      {"KEL_BAX_POSTGRESQL_HOST", &kelBaxConfigurationOptionsType::postgresHost, isDatabaseHost},
      {"KEL_BAX_POSTGRESQL_PORT", &kelBaxConfigurationOptionsType::postgresPort,
       [](const std::string &text) {
         int port = 0;
         return convertRelayPort(text, port);
       }},
      {"KEL_BAX_POSTGRESQL_DATABASE", &kelBaxConfigurationOptionsType::postgresDatabase, isDatabaseName},
      {"KEL_BAX_POSTGRESQL_USER", &kelBaxConfigurationOptionsType::postgresUser, isDatabaseName},
      {"KEL_BAX_POSTGRESQL_PASSWORD_FILE", &kelBaxConfigurationOptionsType::postgresPasswordFile,
       [](const std::string &text) { return text.starts_with('/') && isValidPathValue(text); }},
  };
  for (const databaseSetting &setting : databaseSettings)
    if (key == setting.key) {
      if (!setting.valid(value))
        return kelBaxInvalidConfigurationFile;
      options.*setting.field = value;
      return kelBaxOk;
    }
  return kelBaxInvalidConfigurationOption;
}

kelBaxErrorType storeSiteSetting(const std::string &key, const std::string &value,
                                 kelBaxConfigurationOptionsType &options) {
  if (key == "KEL_BAX_SMTP_RELAY_HOST") {
    if (!isRelayHostName(value))
      return kelBaxInvalidConfigurationFile;
    options.smtpRelayHost = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_SMTP_RELAY_PORT")
    return convertRelayPort(value, options.smtpRelayPort) ? kelBaxOk : kelBaxInvalidConfigurationFile;
  if (key == "KEL_BAX_SENDER_ADDRESS") {
    if (!isSenderAddress(value))
      return kelBaxInvalidConfigurationFile;
    options.senderAddress = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_WEB_BASE_URL") {
    if (!isWebBaseUrl(value))
      return kelBaxInvalidConfigurationFile;
    options.webBaseUrl = value;
    return kelBaxOk;
  }
  return storeDatabaseSetting(key, value, options);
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
      {"KEL_BAX_PRIVATE_ROOT_DIRECTORY", &kelBaxConfigurationOptionsType::privateRootDirectory, kelBaxInvalidFilePath},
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
  return storeSiteSetting(key, value, options);
}

// The file read through a small buffer of its own, so that a line of any length costs no memory.
class configurationFile {
public:
  // Only a regular file: a device or a FIFO could block the run or never end; O_NONBLOCK keeps the
  // open itself from waiting for a FIFO's writer, and changes nothing for a regular file.
  explicit configurationFile(const char *fileName)
      : descriptor_(open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat status {};
    if (descriptor_.valid() && (fstat(descriptor_.get(), &status) != 0 || !S_ISREG(status.st_mode)))
      descriptor_.reset();
  }

  bool isOpen() const { return descriptor_.valid(); }
  // A read error ends the file as well.
  bool failed() const { return failed_; }

  // The next byte; false at the end of the file or on a read error.
  bool next(char &character) {
    if (position_ == length_ && !refill())
      return false;
    character = buffer_[position_++];
    return true;
  }

  // Skips to the end of the current line; false when the file ends first.
  bool skipLine() {
    char character;
    while (next(character))
      if (character == '\n')
        return true;
    return false;
  }

private:
  bool refill() {
    if (failed_)
      return false;
    for (;;) {
      const ssize_t got = read(descriptor_.get(), buffer_, sizeof buffer_);
      if (got < 0 && errno == EINTR)
        continue;
      failed_ = got < 0;
      if (got <= 0)
        return false;
      length_ = static_cast<std::size_t>(got);
      position_ = 0;
      return true;
    }
  }

  kelBaxDescriptor descriptor_;
  char buffer_[4096];
  std::size_t length_ = 0;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// Longer than any key: a longer one is unknown whatever follows it.
constexpr std::size_t kelBaxLongestConfigurationKeyLength = 64;

// One setting line, from its first byte. The key runs from the first character that is not "=" to
// the next "="; the value from the first non-blank after that "=" to the next blank; the rest of
// the line is ignored. A line that has its newline keeps a value even when nothing but blanks follow
// the "=" (the empty value then fails its own check); at the very end of the file such a line has
// no value at all. Only as much of the line is kept as decides its outcome.
kelBaxErrorType readSettingLine(configurationFile &file, char character, kelBaxConfigurationOptionsType &options) {
  const auto endOfFile = [&file](kelBaxErrorType otherwise) {
    return file.failed() ? kelBaxCouldNotOpenFile : otherwise;
  };
  while (character == '=')
    if (!file.next(character))
      return endOfFile(kelBaxInvalidConfigurationOption);
  std::string key;
  while (character != '=') {
    if (character == '\n' || key.size() == kelBaxLongestConfigurationKeyLength)
      return kelBaxInvalidConfigurationOption;
    key.push_back(character);
    if (!file.next(character))
      return endOfFile(kelBaxInvalidConfigurationOption);
  }

  do
    if (!file.next(character))
      return endOfFile(kelBaxInvalidConfigurationOption);
  while (character == ' ');
  const bool isUserIdentifier = key == "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER";
  std::string value;
  for (;;) {
    if (character == '\n')
      return storeSetting(key, value, options);
    if (character == ' ') {
      if (const kelBaxErrorType result = storeSetting(key, value, options); result != kelBaxOk)
        return result;
      file.skipLine();
      return endOfFile(kelBaxOk);
    }
    // A value one longer than any value may be fails its check, as would the whole of it; leading
    // zeros of a number are dropped, as they change nothing of it.
    if (value.size() > kelBaxMaximumConfigurationValueLength)
      return storeSetting(key, value, options);
    if (isUserIdentifier && value == "0")
      value.clear();
    value.push_back(character);
    if (!file.next(character))
      return endOfFile(storeSetting(key, value, options));
  }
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

  configurationFile file(fileName != nullptr ? fileName : kelBaxDefaultConfigurationFileName);
  if (!file.isOpen())
    return kelBaxCouldNotOpenFile;

  // Whole lines, however long: a long comment stays a comment and a long value fails its own check.
  char character;
  while (file.next(character)) {
    if (character == '\n')
      continue;
    if (character == '#') {
      file.skipLine();
      continue;
    }
    if (const kelBaxErrorType result = readSettingLine(file, character, *options); result != kelBaxOk)
      return result;
  }
  return file.failed() ? kelBaxCouldNotOpenFile : kelBaxOk;
}
