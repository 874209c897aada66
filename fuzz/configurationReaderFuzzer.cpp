// The configuration reader on any file content, against a plain reading of the KEY=value format:
// the same code, and for an accepted file the same record, whose values all pass their checks.
#include <cstdint>
#include <string>
#include <string_view>

#include "kelBaxBuildSettings.h"

#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxFuzzSupport.h"

namespace {

// The character check takes a C string and would see only what stands before a zero byte, so a
// value holding one is refused first. The rule serves twice: for the expected record and, at the
// end, for the record the reader gave.
bool isPath(const std::string &value) {
  return value.find('\0') == std::string::npos &&
         KelBaxCheckStringField(value.c_str(), kelBaxPathCharacters, 1, kelBaxMaximumDirectoryLength) == kelBaxOk;
}

// An empty value passes and gives 0, so a caller that needs a digit must test for emptiness
// itself, as the port settings do and the administrator's identifier does not. After a false
// return, number holds what was read before the bad digit: 12 for "12x".
bool digitsOnly(const std::string &value, std::uint64_t &number) {
  number = 0;
  for (const char character : value) {
    if (character < '0' || character > '9')
      return false;
    const unsigned digit = static_cast<unsigned>(character - '0');
    // Tested before multiplying, since the product would wrap silently. After 1844674407370955161
    // a digit 5 still passes, as (UINT64_MAX - 5) / 10 is that same number, and gives UINT64_MAX;
    // a digit 6 lowers the bound by one and is refused.
    if (number > (UINT64_MAX - digit) / 10)
      return false;
    number = number * 10 + digit;
  }
  return true;
}

// The store's settings, each by its plain rule.
kelBaxErrorType storeDatabase(const std::string &key, const std::string &value,
                              kelBaxConfigurationOptionsType &options) {
  const auto only = [&value](std::string_view alphabet) {
    return value.find_first_not_of(alphabet) == std::string::npos;
  };
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Writes the field only when the value is valid, so a refused value leaves the field as it was.
  const auto accept = [&value](std::string &field, bool valid) {
    if (!valid)
      return kelBaxInvalidConfigurationFile;
    field = value;
    return kelBaxOk;
  };
  if (key == "KEL_BAX_STORE") {
    if (value != "files" && value != "postgresql")
      return kelBaxInvalidConfigurationFile;
    options.storeKind = value == "files" ? kelBaxStoreInFiles : kelBaxStoreInPostgres;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_POSTGRESQL_URI") {
    const std::size_t scheme = value.starts_with("postgresql://") ? 13 : value.starts_with("postgres://") ? 11 : 0;
    bool printable = true;
    for (const char character : value)
      printable = printable && character > ' ' && character <= '~';
    // No password in the authority: the user part before its "@" holds no ":".
    const std::string authority = scheme == 0 ? "" : value.substr(scheme, value.find_first_of("/?", scheme) - scheme);
    // The user part ends at the last "@", so a colon before the port does not count: the authority
    // "u@h:1" has the user part "u" and passes, while "u:p@h" has "u:p" and is refused.
    const std::size_t at = authority.rfind('@');
    bool withPassword = at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
    // Nor in the query: no parameter named password, with or without a value.
    if (const std::size_t query = value.find('?'); query != std::string::npos)
      for (std::string rest = value.substr(query + 1) + "&"; !rest.empty(); rest.erase(0, rest.find('&') + 1)) {
        // The "&" added at the end closes the last parameter too, so each round finds one and
        // erases through it until nothing is left. "a=1&password" is read as "a=1" and then
        // "password", whose name is the whole text for want of a "=".
        const std::string parameter = rest.substr(0, rest.find('&'));
        withPassword = withPassword || parameter.substr(0, parameter.find('=')) == "password";
      }
    return accept(options.postgresUri,
                  scheme != 0 && printable && value.size() <= kelBaxMaximumDirectoryLength && !withPassword);
  }
  // A leading slash makes the value a directory, held to the path rule; otherwise it is a host
  // name or address, where the colon leaves room for IPv6.
  if (key == "KEL_BAX_POSTGRESQL_HOST")
    return accept(options.postgresHost,
                  value.starts_with('/') ? isPath(value)
                                         : !value.empty() && value.size() <= 253 && only(std::string(letters) + "-.:"));
  if (key == "KEL_BAX_POSTGRESQL_PORT") {
    std::uint64_t port = 0;
    // digitsOnly must run before the range tests, as it fills port. The setting is kept as text,
    // so "00080" passes as 80 and is stored with its zeros.
    return accept(options.postgresPort,
                  !value.empty() && value.size() <= 5 && digitsOnly(value, port) && port >= 1 && port <= 65535);
  }
  if (key == "KEL_BAX_POSTGRESQL_DATABASE")
    return accept(options.postgresDatabase, !value.empty() && value.size() <= 63 && only(std::string(letters) + "_-."));
  if (key == "KEL_BAX_POSTGRESQL_USER")
    return accept(options.postgresUser, !value.empty() && value.size() <= 63 && only(std::string(letters) + "_-."));
  if (key == "KEL_BAX_POSTGRESQL_PASSWORD_FILE")
    return accept(options.postgresPasswordFile, value.starts_with('/') && isPath(value));
  // The end of the chain from store through storeSite: a key that none of the three knows gets
  // this code, which they never give for a known key with a bad value.
  return kelBaxInvalidConfigurationOption;
}

// The site's settings, each by its plain rule.
kelBaxErrorType storeSite(const std::string &key, const std::string &value, kelBaxConfigurationOptionsType &options) {
  const auto only = [&value](std::string_view alphabet) {
    return value.find_first_not_of(alphabet) == std::string::npos;
  };
  if (key == "KEL_BAX_SMTP_RELAY_HOST") {
    if (value.empty() || value.size() > 253 ||
        !only("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-."))
      return kelBaxInvalidConfigurationFile;
    options.smtpRelayHost = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_SMTP_RELAY_PORT") {
    std::uint64_t port = 0;
    if (value.empty() || value.size() > 5 || !digitsOnly(value, port) || port < 1 || port > 65535)
      return kelBaxInvalidConfigurationFile;
    options.smtpRelayPort = static_cast<int>(port);
    return kelBaxOk;
  }
  if (key == "KEL_BAX_SENDER_ADDRESS") {
    // Exactly one "@" with at least one character on either side: "a@b" passes, while "@b", "a@"
    // and "a@b@c" are refused.
    const std::size_t at = value.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == value.size() || value.find('@', at + 1) != std::string::npos ||
        value.size() > kelBaxMaximumEmailLength || !only(kelBaxEmailCharacters))
      return kelBaxInvalidConfigurationFile;
    options.senderAddress = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_WEB_BASE_URL") {
    const std::size_t scheme = value.starts_with("http://") ? 7 : value.starts_with("https://") ? 8 : 0;
    bool printable = true;
    for (const char character : value)
      printable = printable && character > ' ' && character <= '~';
    // The order matters: scheme == 0 catches an empty value before back() would read it, and the
    // size test catches a bare scheme before value[scheme] is looked at. After the scheme, "a/"
    // passes, while "a" lacks the closing slash and "/" lacks a host.
    if (scheme == 0 || value.size() <= scheme || value[scheme] == '/' || value.back() != '/' ||
        value.size() > kelBaxMaximumDirectoryLength || !printable)
      return kelBaxInvalidConfigurationFile;
    options.webBaseUrl = value;
    return kelBaxOk;
  }
  return storeDatabase(key, value, options);
}

kelBaxErrorType store(const std::string &key, const std::string &value, kelBaxConfigurationOptionsType &options) {
  if (key == "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER")
    return digitsOnly(value, options.administratorUserIdentifier) ? kelBaxOk : kelBaxInvalidUserId;
  // Built anew on each call because the entries point into the options passed in. File names go
  // through the same path rule as directories and differ only in the code given on refusal.
  const struct {
    const char *key;
    std::string *field;
    kelBaxErrorType code;
  } paths[] = {
      {"KEL_BAX_PRIVATE_ROOT_DIRECTORY", &options.privateRootDirectory, kelBaxInvalidFilePath},
      {"KEL_BAX_DATA_DIRECTORY", &options.dataDirectory, kelBaxInvalidFilePath},
      {"KEL_BAX_COOKIES_DIRECTORY", &options.cookiesDirectory, kelBaxInvalidFilePath},
      {"KEL_BAX_USERS_DATA_FILENAME", &options.usersDataFilename, kelBaxInvalidFileName},
      {"KEL_BAX_INVITED_USERS_DATA_FILENAME", &options.invitedUsersDataFilename, kelBaxInvalidFileName},
      {"KEL_BAX_REQUESTING_USERS_DATA_FILENAME", &options.requestingUsersDataFilename, kelBaxInvalidFileName},
      {"KEL_BAX_LOCKED_USERS_DATA_FILENAME", &options.lockedUsersDataFilename, kelBaxInvalidFileName},
  };
  for (const auto &path : paths)
    if (key == path.key) {
      if (!isPath(value))
        return path.code;
      *path.field = value;
      return kelBaxOk;
    }
  if (key == "KEL_BAX_PROJECT_NAME") {
    if (value.empty() || value.size() > kelBaxMaximumNameLength ||
        value.find_first_not_of(kelBaxNameCharacters) != std::string::npos)
      return kelBaxInvalidProjectName;
    options.projectName = value;
    return kelBaxOk;
  }
  if (key == "KEL_BAX_DEFAULT_ENCODING_ALGORITHM") {
    // Each algorithm can be given by its name or its number, compared as whole text: "05" or
    // "kelbaxdes" matches nothing and is refused.
    const struct {
      const char *word;
      kelBaxCryptAlgorithmType algorithm;
    } words[] = {
        {"kelBaxDes", kelBaxDes},       {"0", kelBaxDes},    {"kelBaxMd5", kelBaxMd5},       {"1", kelBaxMd5},
        {"kelBaxSha256", kelBaxSha256}, {"5", kelBaxSha256}, {"kelBaxSha512", kelBaxSha512}, {"6", kelBaxSha512}};
    for (const auto &word : words)
      if (value == word.word) {
        options.defaultEncodingAlgorithm = word.algorithm;
        return kelBaxOk;
      }
    return kelBaxUnsupportedAlgorithm;
  }
  return storeSite(key, value, options);
}

// Line by line, however long a line: "#" lines and empty lines are skipped; the key follows any
// leading "=" up to the next "="; the value follows that "=" and its blanks up to the next blank
// or the line end. Nothing after the "=" and its blanks is an empty value where a newline ends the
// line, and no value at all at the very end of the file.
kelBaxErrorType readByHand(std::string_view content, kelBaxConfigurationOptionsType &options) {
  options = kelBaxConfigurationOptionsType{};
  options.administratorUserIdentifier = kelBaxAdministratorUid;
  options.privateRootDirectory = kelBaxDefaultRootDirectory;
  options.dataDirectory = std::string(kelBaxDefaultRootDirectory) + "Data/";
  // Derived from the default data directory here and not again afterwards, so a file that sets
  // only KEL_BAX_DATA_DIRECTORY keeps its cookies directory under the default root.
  options.cookiesDirectory = options.dataDirectory + "Cookies/";
  options.usersDataFilename = "users";
  options.invitedUsersDataFilename = "invited.users";
  options.requestingUsersDataFilename = "requesting.users";
  options.lockedUsersDataFilename = "locked.users";
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const bool newline = end != std::string_view::npos;
    const std::string line(content.substr(0, end));
    content.remove_prefix(newline ? end + 1 : content.size());
    // The loop runs on non-empty content, so an empty line has its newline and is skipped before
    // line[0] is looked at. A line of blanks, or a "#" after a blank, is not skipped and is read
    // as a setting.
    if ((line.empty() && newline) || line[0] == '#')
      continue;
    // "==A=b c" gives at 2, keyEnd 3 and valueStart 4: the key is "A", the value is "b", and " c"
    // is dropped. A line such as "A" or "==" has no "=" after a key and is refused.
    std::size_t at = 0;
    while (at < line.size() && line[at] == '=')
      ++at;
    const std::size_t keyEnd = line.find('=', at);
    if (at == line.size() || keyEnd == std::string::npos)
      return kelBaxInvalidConfigurationOption;
    std::size_t valueStart = keyEnd + 1;
    while (valueStart < line.size() && line[valueStart] == ' ')
      ++valueStart;
    if (valueStart == line.size() && !newline)
      return kelBaxInvalidConfigurationOption;
    // When no blank follows, find gives npos and substr cuts the count to the line's end. Only the
    // space counts as a blank, so a tab or a carriage return stays in the value.
    const std::string value = line.substr(valueStart, line.find(' ', valueStart) - valueStart);
    // The first line that fails decides the code, and nothing after it is read. A key given twice
    // takes its last value, but both values must pass their check.
    if (const kelBaxErrorType code = store(line.substr(at, keyEnd - at), value, options); code != kelBaxOk)
      return code;
  }
  return kelBaxOk;
}

// A setting added to the record must be compared here too, or the two readings could differ in it
// unnoticed.
bool sameRecord(const kelBaxConfigurationOptionsType &left, const kelBaxConfigurationOptionsType &right) {
  return left.administratorUserIdentifier == right.administratorUserIdentifier &&
         left.defaultEncodingAlgorithm == right.defaultEncodingAlgorithm &&
         left.privateRootDirectory == right.privateRootDirectory && left.dataDirectory == right.dataDirectory &&
         left.cookiesDirectory == right.cookiesDirectory && left.usersDataFilename == right.usersDataFilename &&
         left.invitedUsersDataFilename == right.invitedUsersDataFilename &&
         left.requestingUsersDataFilename == right.requestingUsersDataFilename &&
         left.lockedUsersDataFilename == right.lockedUsersDataFilename && left.projectName == right.projectName &&
         left.smtpRelayHost == right.smtpRelayHost && left.smtpRelayPort == right.smtpRelayPort &&
         left.senderAddress == right.senderAddress && left.webBaseUrl == right.webBaseUrl &&
         left.storeKind == right.storeKind && left.postgresUri == right.postgresUri &&
         left.postgresHost == right.postgresHost && left.postgresPort == right.postgresPort &&
         left.postgresDatabase == right.postgresDatabase && left.postgresUser == right.postgresUser &&
         left.postgresPasswordFile == right.postgresPasswordFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string fileName = kelBaxFuzz::scratchDirectory() + "kel-bax.cfg";
  kelBaxFuzz::writeFile(fileName, kelBaxFuzz::text(data, size));

  kelBaxConfigurationOptionsType options;
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &options);
  kelBaxConfigurationOptionsType expected;
  // The codes must match, so the reader has to stop on the same kind of error as readByHand. The
  // records are compared only after success; what a refusal leaves in them does not count.
  if (readByHand(kelBaxFuzz::text(data, size), expected) != result)
    kelBaxFuzz::fail("the reader's code differs from a plain reading of the file");
  if (result == kelBaxOk && !sameRecord(options, expected))
    kelBaxFuzz::fail("the reader's record differs from a plain reading of the file");
  switch (result) {
  case kelBaxOk:
    break;
  // Besides kelBaxOk, these are the codes readByHand can return. A new code there needs its case
  // here, or the default reports it as a failure.
  case kelBaxInvalidFilePath:
  case kelBaxInvalidFileName:
  case kelBaxUnsupportedAlgorithm:
  case kelBaxInvalidConfigurationOption:
  case kelBaxInvalidUserId:
  case kelBaxInvalidProjectName:
  case kelBaxInvalidConfigurationFile:
    return 0;
  default:
    kelBaxFuzz::fail("a code the configuration reader does not give for a readable file");
  }
  // Settings the file leaves out are checked as well, so the built-in defaults must pass the path
  // rule too.
  for (const std::string *value :
       {&options.privateRootDirectory, &options.dataDirectory, &options.cookiesDirectory, &options.usersDataFilename,
        &options.invitedUsersDataFilename, &options.requestingUsersDataFilename, &options.lockedUsersDataFilename})
    if (!isPath(*value))
      kelBaxFuzz::fail("an accepted configuration holds a path that fails its check");
  if (options.projectName.find('\0') != std::string::npos ||
      KelBaxCheckStringField(options.projectName.c_str(), kelBaxNameCharacters, 1, kelBaxMaximumNameLength) != kelBaxOk)
    kelBaxFuzz::fail("an accepted configuration holds a project name that fails its check");
  switch (options.defaultEncodingAlgorithm) {
  case kelBaxDes:
  case kelBaxMd5:
  case kelBaxSha256:
  case kelBaxSha512:
    break;
  default:
    kelBaxFuzz::fail("an accepted configuration holds an unknown algorithm");
  }
  // Reading is all the reader does: the same file gives the same record again.
  kelBaxConfigurationOptionsType again;
  // A fresh record is filled, and three fields stand in for the whole: a directory, the project
  // name and the administrator's identifier.
  if (KelBaxGetConfigurationOptionsValues(fileName.c_str(), &again) != kelBaxOk ||
      again.dataDirectory != options.dataDirectory || again.projectName != options.projectName ||
      again.administratorUserIdentifier != options.administratorUserIdentifier)
    kelBaxFuzz::fail("a second reading of the same file differs");
  return 0;
}
