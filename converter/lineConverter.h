// Turns the bytes of a page into C output statements, one per non-empty line, built in place in the
// output's block.
#pragma once

#include "bufferedFile.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace html2cgi {

// The statement written for each line is statementPrefix, the escaped line, statementSuffix:
// printf ("...");
inline constexpr std::string_view statementPrefix = "printf (\"";
inline constexpr std::string_view statementSuffix = "\");\n";

class LineConverter {
public:
  // Counted on the escaped line, so every escape takes two of these.
  static constexpr std::size_t maximumLineLength = 1024;

  enum class Result { ok, lineTooLong, writeFailed };

  explicit LineConverter(BlockWriter &output) : output_(output) {}
  LineConverter(const LineConverter &) = delete;
  LineConverter &operator=(const LineConverter &) = delete;

  // Converts a block of the page. A line is committed to the output once its line feed is seen; a
  // line too long leaves nothing of itself there. After anything but ok the converter must not be
  // used again.
  Result consume(std::span<const unsigned char> bytes);

  // Ends the page: a last line without a line feed is still a line.
  void finish();

  // The page is scanned this many bytes at a time. A stretch escapes to at most twice its size, and
  // its plain runs are copied a whole stretch at a time, whatever their length.
  static constexpr std::size_t stretch = 32;

private:
  // Reserved before each line: the whole statement and what a stretch may write past the longest
  // line, so that nothing within a stretch needs its own check for room.
  static constexpr std::size_t statementRoom =
      statementPrefix.size() + maximumLineLength + 3 * stretch + statementSuffix.size();

  // Commits the statement of the line that ends at out (an empty line gives none) and opens the
  // next one; false if the output could not make room for it.
  bool endLine(char *out);
  bool openStatement();

  // The stretch loops, one for each kind of processor (lineConverter.cpp): each converts stretches
  // from in while a second stretch follows, and leaves in, out and the question mark state where it
  // stopped.
  friend struct StretchLoops;

  BlockWriter &output_;
  char *text_ = nullptr; // where the text of the current line starts, just after its prefix
  char *end_ = nullptr;  // the next free byte of the current line
};

} // namespace html2cgi
