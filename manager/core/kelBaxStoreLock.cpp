/*
 * Serializes runs through flock on a file in the data directory: acquire keeps the locked
 * descriptor in descriptor_, and release, also called by the destructor, gives it up.
 */
#include "kelBaxStoreLock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxFunctions.h"

kelBaxStoreLock::~kelBaxStoreLock() { release(); }

kelBaxErrorType kelBaxStoreLock::acquire(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // A second open would get a lock of its own and wait forever for the one this object holds.
  if (held())
    return kelBaxOk;
  std::string fileName;
  if (const kelBaxErrorType code =
          KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxStoreLockFileName, fileName);
      code != kelBaxOk)
    return code;
  const int descriptor = open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (descriptor < 0)
    return kelBaxCouldNotOpenFile;
  // The creation mode is subject to the umask; the file holds nothing, but all data files are private.
  struct stat status {};
  if (fstat(descriptor, &status) != 0 ||
      ((status.st_mode & 07777) != (S_IRUSR | S_IWUSR) && fchmod(descriptor, S_IRUSR | S_IWUSR) != 0)) {
    close(descriptor);
    return kelBaxCouldNotOpenFile;
  }
  int locked = 0;
  // A signal can interrupt the wait, which then starts again.
  do
    locked = flock(descriptor, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    close(descriptor);
    return kelBaxCouldNotOpenFile;
  }
  descriptor_ = descriptor;
  return kelBaxOk;
}

void kelBaxStoreLock::release() noexcept {
  if (descriptor_ < 0)
    return;
  // Unlocking explicitly frees the lock even if a forked child still holds a copy of the
  // descriptor.
  flock(descriptor_, LOCK_UN);
  close(descriptor_);
  descriptor_ = -1;
}
