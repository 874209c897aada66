#include "kelBaxPrivateDataFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxDescriptor.h"
#include "kelBaxDataFileNames.h"

namespace {

// False only for something that exists and others could change.
bool isPrivate(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return true;
  return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

kelBaxErrorType KelBaxCheckPrivateDataFiles(const kelBaxConfigurationOptionsType &configuration,
                                            std::string &offendingPath) {
  offendingPath.clear();
  const std::string &directory = configuration.dataDirectory;
  if (directory.empty())
    return kelBaxOk;
  const std::string files[] = {
      configuration.usersDataFilename,
      configuration.usersDataFilename + ".backup",
      configuration.invitedUsersDataFilename,
      configuration.requestingUsersDataFilename,
      configuration.lockedUsersDataFilename,
      kelBaxEmailChangesDataFilename,
      kelBaxFailedLoginsDataFilename,
      kelBaxStoreLockFileName,
      // A commit carries out what the journal names: others must not be able to write it either.
      kelBaxStoreJournalFileName,
  };
  if (!isPrivate(directory)) {
    offendingPath = directory;
    return kelBaxInsecureDataFiles;
  }
  for (const std::string &file : files) {
    if (file.empty())
      continue;
    // The plain concatenation the store uses for its names.
    const std::string path = directory + file;
    if (!isPrivate(path)) {
      offendingPath = path;
      return kelBaxInsecureDataFiles;
    }
  }
  return kelBaxOk;
}

kelBaxErrorType KelBaxCreatePrivateFile(const std::string &fileName) {
  kelBaxDescriptor file(open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!file.valid())
    return errno == EEXIST ? kelBaxOk : kelBaxCouldNotOpenFile;
  // The creation mode is subject to the umask.
  const bool private_ = fchmod(file.get(), S_IRUSR | S_IWUSR) == 0;
  const bool closed = file.close();
  if (!private_ || !closed) {
    unlink(fileName.c_str());
    return kelBaxCouldNotOpenFile;
  }
  return kelBaxOk;
}
