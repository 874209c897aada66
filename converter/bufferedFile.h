// Block-wise file access for html2cgi: pages may be hundreds of megabytes, so input and output
// move through fixed buffers instead of one system call per byte or a copy of the whole file.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace html2cgi {

// Owns one open file descriptor and closes it when it goes away.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Returns 0, or the errno of a failed close (a late write error on some file systems).
  int close();

private:
  int fd_ = -1;
};

// Opens a file for reading; on failure the result is invalid and errno tells why.
UniqueFd openForReading(const char *path);

// Whether two open descriptors name the same file (one device, one inode), whatever paths or links led
// to them; on failure errno tells why.
enum class SameFile { no, yes, unknown };
SameFile sameFile(const UniqueFd &first, const UniqueFd &second);

// Opens a file for writing, creating it if it is missing, but leaves what it holds: the caller checks
// what it opened before emptying it. On failure the result is invalid and errno tells why.
UniqueFd openForWriting(const char *path);
// Empties a regular file opened for writing (devices and pipes have nothing to empty); returns 0 or
// the errno of the failure.
int empty(const UniqueFd &fd);

class BlockReader {
public:
  static constexpr std::size_t blockSize = 128 * 1024;

  explicit BlockReader(UniqueFd fd) : fd_(std::move(fd)), block_(blockSize) {}

  // The next bytes of the file; empty at its end or on failure (then error() is non-zero).
  std::span<const unsigned char> next();
  int error() const { return error_; }

private:
  UniqueFd fd_;
  std::vector<unsigned char> block_;
  int error_ = 0;
};

// Callers build their output in place, in the writer's block: they reserve room, fill it, and commit
// what is complete. Only committed bytes are ever written, so a piece abandoned half-built leaves no
// trace in the file.
class BlockWriter {
public:
  static constexpr std::size_t blockSize = 256 * 1024;

  explicit BlockWriter(UniqueFd fd) : fd_(std::move(fd)), block_(blockSize) {}
  BlockWriter(const BlockWriter &) = delete;
  BlockWriter &operator=(const BlockWriter &) = delete;

  // The free room after the committed bytes, at least count bytes (at most blockSize), writing the
  // committed bytes out first if there is less. Uncommitted bytes do not survive the call. Empty once
  // a write has failed.
  std::span<char> reserve(std::size_t count) {
    // Inline for the common case: the next line fits the same block.
    if (error_ == 0 && block_.size() - used_ >= count)
      return {block_.data() + used_, block_.size() - used_};
    return reserveAfterWriting(count);
  }
  // Marks everything before end, a place in the room last reserved, as committed.
  void commit(const char *end) { used_ = static_cast<std::size_t>(end - block_.data()); }
  // Writes what is committed and closes the file; false if anything was not stored.
  bool close();
  int error() const { return error_; }

private:
  std::span<char> reserveAfterWriting(std::size_t count);
  bool flush();

  UniqueFd fd_;
  std::vector<char> block_;
  std::size_t used_ = 0;
  int error_ = 0;
};

} // namespace html2cgi
