// Reading a data file line by line through one bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"

// Reads a file line by line through one buffer, so that memory does not grow with the file and
// nothing past the last line asked for is examined. A line longer than the buffer grows it.
class kelBaxLineReader {
public:
  static constexpr std::size_t kelBaxDefaultChunkSize = 256 * 1024;

  explicit kelBaxLineReader(std::size_t chunkSize = kelBaxDefaultChunkSize);
  kelBaxLineReader(const kelBaxLineReader &) = delete;
  kelBaxLineReader &operator=(const kelBaxLineReader &) = delete;
  ~kelBaxLineReader();

  // kelBaxCouldNotOpenFile (29) when the file cannot be opened; missing, when given, tells whether
  // it does not exist.
  kelBaxErrorType open(const std::string &fileName, bool *missing = nullptr);
  // The next line, with its "\n" when it has one, valid until the next call; atEnd once every line
  // has been given. 29 when the file cannot be read.
  kelBaxErrorType next(std::string_view *line, bool *atEnd);
  // The size of the file when open found it a regular file, else 0.
  std::size_t fileSize() const noexcept { return fileSize_; }
  // The position in the file of the line that next gave last.
  std::uint64_t lineOffset() const noexcept { return lineOffset_; }
  // Whether the line that next gave last holds a zero byte. Each read is searched once, as a whole,
  // which costs less than a search of every line.
  bool lineHoldsZero() const noexcept { return lineHoldsZero_; }
  // On to the line at offset (one that lineOffset gave) of the same open file, not of whatever
  // now stands under its name. 29 when it cannot be read again.
  kelBaxErrorType seek(std::uint64_t offset);
  kelBaxErrorType rewind() { return seek(0); }
  void close() noexcept;
  // The open file (-1 when closed), for reading parts of it again without moving the reader.
  int descriptor() const noexcept { return descriptor_.get(); }

private:
  kelBaxErrorType fill();
  // The first zero byte of the buffer from position on (zeroAt_ is noZero when there is none).
  void findZero(std::size_t position) noexcept;
  // Sets lineHoldsZero_ for the line just given.
  void noteZero() noexcept;
  static constexpr std::uint64_t noZero = static_cast<std::uint64_t>(-1);

  kelBaxDescriptor descriptor_;
  std::size_t chunkSize_;
  // Made by open: no larger than the file needs, and not cleared, since reads fill it.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fileSize_ = 0;
  // The position in the file of buffer_[0].
  std::uint64_t bufferOffset_ = 0;
  std::uint64_t lineOffset_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  // Bytes after start_ known to hold no newline.
  std::size_t scanned_ = 0;
  bool atEndOfFile_ = false;
  // The position in the file of the first zero byte in the buffer after the lines given so far.
  std::uint64_t zeroAt_ = noZero;
  bool lineHoldsZero_ = false;
};
