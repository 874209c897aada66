/*
 * Moves bytes between file descriptors and fixed blocks with POSIX calls. BlockReader and
 * BlockWriter keep their first failure in error_ and do no further reading or writing after it.
 * Committed bytes reach the file only through flush, which runs when the block lacks room and
 * again from BlockWriter::close; destroying a writer without that call drops what its block still
 * holds.
 */
#include "bufferedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace html2cgi {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  // Without this check a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() { return std::exchange(fd_, -1); }

int UniqueFd::close() {
  if (fd_ < 0)
    return 0;
  // Linux releases the descriptor even when close fails, so it must not be retried on EINTR.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

UniqueFd openForReading(const char *path) {
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

SameFile sameFile(const UniqueFd &first, const UniqueFd &second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  if (::fstat(first.get(), &firstStatus) != 0 || ::fstat(second.get(), &secondStatus) != 0)
    return SameFile::unknown;
  // Inode numbers are unique only within one device, so both must match.
  return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino ? SameFile::yes
                                                                                                : SameFile::no;
}

UniqueFd openForWriting(const char *path) {
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

int empty(const UniqueFd &fd) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return errno;
  if (!S_ISREG(status.st_mode))
    return 0;
  int result;
  do
    result = ::ftruncate(fd.get(), 0);
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

std::span<const unsigned char> BlockReader::next() {
  if (error_ != 0 || !fd_.valid())
    return {};
  for (;;) {
    const ssize_t count = ::read(fd_.get(), block_.data(), block_.size());
    // A count of zero is the end of the file: the span is empty and error_ stays 0. The next call
    // overwrites the bytes returned here.
    if (count >= 0)
      return {block_.data(), static_cast<std::size_t>(count)};
    if (errno != EINTR) {
      error_ = errno;
      return {};
    }
  }
}

std::span<char> BlockWriter::reserveAfterWriting(std::size_t count) {
  if (error_ != 0)
    return {};
  // With 261500 of 262144 bytes used, 644 are free: a request for 1133 flushes first and then gets
  // the whole block.
  if (block_.size() - used_ < count && !flush())
    return {};
  return {block_.data() + used_, block_.size() - used_};
}

bool BlockWriter::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t count = ::write(fd_.get(), block_.data() + done, used_ - done);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      error_ = errno;
      return false;
    }
    if (count == 0) {
      // Nothing stored and nothing reported: give up rather than spin.
      error_ = EIO;
      return false;
    }
    // A write may store only part: after 600 of 1000 bytes, the next call offers the remaining
    // 400.
    done += static_cast<std::size_t>(count);
  }
  used_ = 0;
  return true;
}

bool BlockWriter::close() {
  const bool flushed = error_ == 0 && flush();
  const int closeError = fd_.close();
  // An earlier write error is kept rather than replaced by the one from closing.
  if (flushed && closeError != 0)
    error_ = closeError;
  return error_ == 0;
}

} // namespace html2cgi
