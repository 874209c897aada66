/*
 * Prepares the ground for a first run: one function tells whether the users file is there already,
 * the other makes the data directory. Neither opens the store; both work on paths from the
 * configuration.
 */
#include "kelBaxConfigureStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kelBaxFunctions.h"

namespace {

bool isDirectory(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

kelBaxErrorType KelBaxCheckStoreNotConfigured(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string usersFile;
  if (const kelBaxErrorType code = KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(),
                                                             configuration->usersDataFilename.c_str(), usersFile);
      code != kelBaxOk)
    return code;
  // Existence alone counts, so an empty users file also answers as configured.
  return access(usersFile.c_str(), F_OK) == 0 ? kelBaxSystemAlreadyConfigured : kelBaxOk;
}

kelBaxErrorType KelBaxMakeDataDirectory(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  const std::string &directory = configuration->dataDirectory;
  if (isDirectory(directory))
    return kelBaxOk;
  // Starts at 1 to skip the root slash: "/a/b/c" makes "/a", then "/a/b", and leaves the last part
  // to the mkdir below. A trailing slash ends the loop.
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos && slash + 1 < directory.size();
       slash = directory.find('/', slash + 1)) {
    const std::string parent = directory.substr(0, slash);
    // EEXIST is accepted because another process may make the parent between the two calls.
    if (!isDirectory(parent) && mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST)
      return kelBaxCouldNotOpenFile;
  }
  if (mkdir(directory.c_str(), 0700) != 0)
    return isDirectory(directory) ? kelBaxOk : kelBaxCouldNotOpenFile;
  // Exactly owner-only, whatever the umask took away.
  if (chmod(directory.c_str(), 0700) != 0)
    return kelBaxCouldNotOpenFile;
  return kelBaxOk;
}
