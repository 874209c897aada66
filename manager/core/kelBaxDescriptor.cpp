#include "kelBaxDescriptor.h"

#include <cerrno>
#include <unistd.h>

kelBaxDescriptor &kelBaxDescriptor::operator=(kelBaxDescriptor &&other) noexcept {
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
  static_cast<void>(close());
  descriptor_ = descriptor;
}

bool KelBaxWriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
