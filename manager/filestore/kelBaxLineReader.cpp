#include "kelBaxLineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

kelBaxLineReader::kelBaxLineReader(std::size_t chunkSize) : chunkSize_(chunkSize == 0 ? 1 : chunkSize) {}

kelBaxLineReader::~kelBaxLineReader() { close(); }

kelBaxErrorType kelBaxLineReader::open(const std::string &fileName, bool *missing) {
  close();
  if (missing != nullptr)
    *missing = false;
  descriptor_.reset(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor_.valid()) {
    if (missing != nullptr)
      *missing = errno == ENOENT;
    return kelBaxCouldNotOpenFile;
  }
  // A file smaller than a chunk is read whole into a buffer of its size (one more byte to see its
  // end in the same buffer).
  struct stat status {};
  std::size_t capacity = chunkSize_;
  fileSize_ = 0;
  if (fstat(descriptor_.get(), &status) == 0 && S_ISREG(status.st_mode)) {
    fileSize_ = static_cast<std::size_t>(status.st_size);
    if (fileSize_ < capacity)
      capacity = fileSize_ + 1;
  }
  if (capacity != capacity_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  bufferOffset_ = lineOffset_ = 0;
  start_ = end_ = scanned_ = 0;
  atEndOfFile_ = false;
  zeroAt_ = noZero;
  lineHoldsZero_ = false;
  return kelBaxOk;
}

void kelBaxLineReader::findZero(std::size_t position) noexcept {
  const void *zero = position < end_ ? std::memchr(buffer_.get() + position, '\0', end_ - position) : nullptr;
  zeroAt_ = zero == nullptr
                ? noZero
                : bufferOffset_ + static_cast<std::uint64_t>(static_cast<const char *>(zero) - buffer_.get());
}

void kelBaxLineReader::close() noexcept { descriptor_.reset(); }

kelBaxErrorType kelBaxLineReader::fill() {
  if (start_ > 0) {
    // Keep the unfinished line at the front; the bytes before it are done with.
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    bufferOffset_ += start_;
    start_ = 0;
  }
  if (end_ == capacity_) {
    // A line longer than the buffer.
    std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  for (;;) {
    const ssize_t got = read(descriptor_.get(), buffer_.get() + end_, capacity_ - end_);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return kelBaxCouldNotOpenFile;
    if (got == 0)
      atEndOfFile_ = true;
    const std::size_t fresh = end_;
    end_ += static_cast<std::size_t>(got);
    if (zeroAt_ == noZero)
      findZero(fresh);
    return kelBaxOk;
  }
}

void kelBaxLineReader::noteZero() noexcept {
  lineHoldsZero_ = zeroAt_ != noZero && zeroAt_ < bufferOffset_ + start_;
  if (lineHoldsZero_)
    findZero(start_);
}

kelBaxErrorType kelBaxLineReader::next(std::string_view *line, bool *atEnd) {
  if (line == nullptr || atEnd == nullptr)
    return kelBaxNullPointer;
  if (!descriptor_.valid())
    return kelBaxCouldNotOpenFile;
  for (;;) {
    const char *from = buffer_.get() + start_ + scanned_;
    if (const void *newline = std::memchr(from, '\n', end_ - start_ - scanned_)) {
      const auto length = static_cast<std::size_t>(static_cast<const char *>(newline) - (buffer_.get() + start_)) + 1;
      *line = std::string_view(buffer_.get() + start_, length);
      lineOffset_ = bufferOffset_ + start_;
      start_ += length;
      scanned_ = 0;
      *atEnd = false;
      noteZero();
      return kelBaxOk;
    }
    scanned_ = end_ - start_;
    if (atEndOfFile_) {
      *atEnd = start_ == end_;
      *line = std::string_view(buffer_.get() + start_, end_ - start_);
      lineOffset_ = bufferOffset_ + start_;
      start_ = end_;
      scanned_ = 0;
      noteZero();
      return kelBaxOk;
    }
    if (const kelBaxErrorType code = fill(); code != kelBaxOk)
      return code;
  }
}

kelBaxErrorType kelBaxLineReader::seek(std::uint64_t offset) {
  if (!descriptor_.valid())
    return kelBaxCouldNotOpenFile;
  scanned_ = 0;
  // Still in the buffer (a small file is read only once, however often it is gone through).
  if (offset >= bufferOffset_ && offset - bufferOffset_ <= end_) {
    start_ = static_cast<std::size_t>(offset - bufferOffset_);
    findZero(start_);
    return kelBaxOk;
  }
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      lseek(descriptor_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return kelBaxCouldNotOpenFile;
  bufferOffset_ = offset;
  start_ = end_ = 0;
  atEndOfFile_ = false;
  zeroAt_ = noZero;
  return kelBaxOk;
}
