// The configuration reader on any file content: it must end with one of its codes, and a record it
// accepts must hold only values that pass the checks of their keys.
#include <cstdint>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxFuzzSupport.h"

namespace {

bool isPath(const std::string &value) {
  return value.find('\0') == std::string::npos &&
         KelBaxCheckStringField(value.c_str(), kelBaxPathCharacters, 1, kelBaxMaximumDirectoryLength) == kelBaxOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string fileName = kelBaxFuzz::scratchDirectory() + "kel-bax.cfg";
  kelBaxFuzz::writeFile(fileName, kelBaxFuzz::text(data, size));

  kelBaxConfigurationOptionsType options;
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &options);
  switch (result) {
  case kelBaxOk:
    break;
  case kelBaxInvalidFilePath:
  case kelBaxInvalidFileName:
  case kelBaxUnsupportedAlgorithm:
  case kelBaxInvalidConfigurationOption:
  case kelBaxInvalidUserId:
  case kelBaxInvalidProjectName:
    return 0;
  default:
    kelBaxFuzz::fail("a code the configuration reader does not give for a readable file");
  }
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
  if (KelBaxGetConfigurationOptionsValues(fileName.c_str(), &again) != kelBaxOk ||
      again.dataDirectory != options.dataDirectory || again.projectName != options.projectName ||
      again.administratorUserIdentifier != options.administratorUserIdentifier)
    kelBaxFuzz::fail("a second reading of the same file differs");
  return 0;
}
