#include "kelBaxAtomicFile.h"

#include "kelBaxDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxFunctions.h"

kelBaxAtomicFile::~kelBaxAtomicFile() { discard(); }

kelBaxErrorType kelBaxAtomicFile::create(const std::string &directory, const char *pattern) {
  discard();
  if (pattern == nullptr)
    return kelBaxNullPointer;
  std::string name;
  if (const kelBaxErrorType code = KelBaxGetAbsoluteFileName(directory.c_str(), pattern, name); code != kelBaxOk)
    return code;
  kelBaxDescriptor created(mkostemp(name.data(), O_CLOEXEC));
  if (!created.valid())
    return kelBaxCouldNotCreateTemporaryFile;
  directory_ = directory;
  directoryDescriptor_ = -1;
  name_ = name;
  descriptor_ = std::move(created);
  finished_ = false;
  // mkstemp's mode is subject to the umask; these files hold password encodings.
  if (fchmod(descriptor_.get(), S_IRUSR | S_IWUSR) != 0) {
    discard();
    return kelBaxCouldNotCreateTemporaryFile;
  }
  return kelBaxOk;
}

kelBaxErrorType kelBaxAtomicFile::createIn(int directoryDescriptor, const char *pattern) {
  discard();
  if (pattern == nullptr)
    return kelBaxNullPointer;
  std::string name = pattern;
  if (name.size() < 6 || name.compare(name.size() - 6, 6, "XXXXXX") != 0 || name.find('/') != std::string::npos)
    return kelBaxInvalidFileName;
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return kelBaxCouldNotCreateTemporaryFile;
    for (std::size_t index = 0; index < sizeof random; ++index)
      name[name.size() - 6 + index] = alphabet[random[index] % (sizeof alphabet - 1)];
    kelBaxDescriptor created(openat(directoryDescriptor, name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!created.valid()) {
      if (errno == EEXIST)
        continue;
      return kelBaxCouldNotCreateTemporaryFile;
    }
    directory_.clear();
    directoryDescriptor_ = directoryDescriptor;
    name_ = name;
    descriptor_ = std::move(created);
    finished_ = false;
    // The creation mode is subject to the umask; these files hold password encodings.
    if (fchmod(descriptor_.get(), S_IRUSR | S_IWUSR) != 0) {
      discard();
      return kelBaxCouldNotCreateTemporaryFile;
    }
    return kelBaxOk;
  }
  return kelBaxCouldNotCreateTemporaryFile;
}

kelBaxErrorType kelBaxAtomicFile::write(std::string_view data) {
  if (!descriptor_.valid() || finished_)
    return kelBaxCouldNotCreateTemporaryFile;
  if (!KelBaxWriteAll(descriptor_.get(), data)) {
    discard();
    return kelBaxCouldNotCreateTemporaryFile;
  }
  return kelBaxOk;
}

namespace {

// The plain way, for file systems that cannot copy between files.
bool copyThroughBuffer(int from, off_t offset, int to, std::uint64_t length) {
  constexpr std::size_t bufferSize = 256 * 1024;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  while (length > 0) {
    const std::size_t wanted = length < bufferSize ? static_cast<std::size_t>(length) : bufferSize;
    const ssize_t got = pread(from, buffer.get(), wanted, offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    if (!KelBaxWriteAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(got))))
      return false;
    offset += got;
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool copyRange(int from, std::uint64_t start, int to, std::uint64_t length) {
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  auto offset = static_cast<off_t>(start);
  while (length > 0) {
    const std::size_t wanted =
        length < (std::size_t{1} << 30) ? static_cast<std::size_t>(length) : std::size_t{1} << 30;
    const ssize_t copied = copy_file_range(from, &offset, to, nullptr, wanted, 0);
    if (copied < 0 && errno == EINTR)
      continue;
    if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                       errno == EPERM))
      return copyThroughBuffer(from, offset, to, length);
    if (copied <= 0)
      return false;
    length -= static_cast<std::uint64_t>(copied);
  }
  return true;
}

} // namespace

kelBaxErrorType kelBaxAtomicFile::copyFrom(int descriptor, std::uint64_t offset, std::uint64_t length) {
  if (!descriptor_.valid() || finished_)
    return kelBaxCouldNotCreateTemporaryFile;
  if (!copyRange(descriptor, offset, descriptor_.get(), length)) {
    discard();
    return kelBaxCouldNotCreateTemporaryFile;
  }
  return kelBaxOk;
}

kelBaxErrorType kelBaxAtomicFile::finish() {
  if (finished_)
    return kelBaxOk;
  if (!descriptor_.valid())
    return kelBaxCouldNotCreateTemporaryFile;
  const bool synced = fsync(descriptor_.get()) == 0;
  const bool closed = descriptor_.close();
  if (!synced || !closed) {
    discard();
    return kelBaxCouldNotCreateTemporaryFile;
  }
  finished_ = true;
  return kelBaxOk;
}

kelBaxErrorType kelBaxAtomicFile::commit(const std::string &target) {
  if (const kelBaxErrorType code = finish(); code != kelBaxOk)
    return code;
  if ((directoryDescriptor_ < 0
           ? std::rename(name_.c_str(), target.c_str())
           : renameat(directoryDescriptor_, name_.c_str(), directoryDescriptor_, target.c_str())) != 0) {
    discard();
    return kelBaxCouldNotOpenFile;
  }
  // The name now belongs to the target; nothing is left to remove.
  name_.clear();
  finished_ = false;
  // Makes the rename itself durable. The new file is already in place, so a failure here cannot be
  // undone and is not reported.
  if (directoryDescriptor_ >= 0)
    fsync(directoryDescriptor_);
  else if (const kelBaxDescriptor directory(open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
           directory.valid())
    fsync(directory.get());
  return kelBaxOk;
}

void kelBaxAtomicFile::discard() noexcept {
  descriptor_.reset();
  if (!name_.empty()) {
    if (directoryDescriptor_ >= 0)
      unlinkat(directoryDescriptor_, name_.c_str(), 0);
    else
      unlink(name_.c_str());
  }
  finished_ = false;
  name_.clear();
}

void kelBaxAtomicFile::keep() noexcept {
  descriptor_.reset();
  finished_ = false;
  name_.clear();
}
