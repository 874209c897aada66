// Block-wise file access for html2cgi: pages may be hundreds of megabytes, so input and output
// move through fixed buffers instead of one system call per byte or a copy of the whole file.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace html2cgi {

// Owns one open file descriptor and closes it when it goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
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
UniqueFd openForReading(const char* path);

// Whether two open descriptors name the same file (one device, one inode), whatever paths or links led
// to them; on failure errno tells why.
enum class SameFile { no, yes, unknown };
SameFile sameFile(const UniqueFd& first, const UniqueFd& second);

// Opens a file for writing, creating it if it is missing, but leaves what it holds: the caller checks
// what it opened before emptying it. On failure the result is invalid and errno tells why.
UniqueFd openForWriting(const char* path);
// Empties a regular file opened for writing (devices and pipes have nothing to empty); returns 0 or
// the errno of the failure.
int empty(const UniqueFd& fd);

class BlockReader {
public:
    static constexpr std::size_t blockSize = 64 * 1024;

    explicit BlockReader(UniqueFd fd) : fd_(std::move(fd)) {}

    // The next bytes of the file; empty at its end or on failure (then error() is non-zero).
    std::span<const unsigned char> next();
    int error() const { return error_; }

private:
    UniqueFd fd_;
    std::array<unsigned char, blockSize> block_{};
    int error_ = 0;
};

class BlockWriter {
public:
    static constexpr std::size_t blockSize = 64 * 1024;

    explicit BlockWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Buffers bytes, writing out whole blocks; false once a write has failed.
    bool write(std::string_view bytes);
    // Writes what is buffered and closes the file; false if anything was not stored.
    bool close();
    int error() const { return error_; }

private:
    bool flush();

    UniqueFd fd_;
    std::array<char, blockSize> block_{};
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace html2cgi
