/*
 * Keeps each open descriptor with a single owner and holds the loops that read a file to its end
 * or write a text out in full. Giving up, replacing and destroying a descriptor go through release
 * and close, which leave -1 behind so that nothing is closed twice.
 */
#include "kelBaxDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

kelBaxDescriptor &kelBaxDescriptor::operator=(kelBaxDescriptor &&other) noexcept {
  // other is emptied before the descriptor held here is closed, so the moved one has one owner
  // throughout.
  if (this != &other)
    reset(other.release());
  return *this;
}

int kelBaxDescriptor::release() noexcept {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

bool kelBaxDescriptor::close() noexcept {
  if (descriptor_ < 0)
    return true;
  // Not retried on EINTR: on Linux the descriptor is gone whatever close says.
  return ::close(release()) == 0;
}

void kelBaxDescriptor::reset(int descriptor) noexcept {
  // A late write error is dropped here, so a writer that must know of it calls close itself first.
  // The new descriptor must not be the one already held, which would be closed and then kept.
  static_cast<void>(close());
  descriptor_ = descriptor;
}

bool KelBaxWriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    // A result of 0 counts as failure too, since retrying without progress could loop forever.
    if (written <= 0)
      return false;
    // After a partial write only the rest is sent: 10 bytes with 4 written leave 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {

// Reads an open file to its end.
kelBaxErrorType readDescriptor(int descriptor, std::string *content) {
  std::string data;
  char chunk[8192];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return kelBaxCouldNotOpenFile;
    if (got == 0)
      break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  *content = std::move(data);
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxReadWholeFile(const std::string &fileName, std::string *content, bool *missing) {
  if (content == nullptr)
    return kelBaxNullPointer;
  // Cleared first, so that a later read error is not taken for an absent file.
  if (missing != nullptr)
    *missing = false;
  const kelBaxDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (missing != nullptr)
      *missing = errno == ENOENT;
    return kelBaxCouldNotOpenFile;
  }
  return readDescriptor(file.get(), content);
}
