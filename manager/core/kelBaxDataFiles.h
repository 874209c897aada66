// Reading and replacing the colon-separated data files (users, invitations, requests).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxDecimal.h"
#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"

// The whole file; kelBaxCouldNotOpenFile (29) when it cannot be opened or read. missing, when
// given, tells whether the failure was that the file does not exist.
kelBaxErrorType KelBaxReadWholeFile(const std::string &fileName, std::string *content, bool *missing = nullptr);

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

// The lines of content, each with its "\n" when it has one (the last one may lack it). The field
// rules of the readers depend on whether the newline is still there.
std::vector<std::string_view> KelBaxSplitLines(std::string_view content);

// The records of a data file of one record per line, each read by parse, which gives the file's own
// code for a corrupted line; one bad line fails the whole read and leaves list as it was. With
// missing given, an absent file is told apart and reads as no record; without it, it is a failure.
template <typename Record, typename Parse>
kelBaxErrorType KelBaxReadRecordFile(const std::string &fileName, Parse parse, std::vector<Record> *list,
                                     bool *missing = nullptr) {
  std::string content;
  if (const kelBaxErrorType code = KelBaxReadWholeFile(fileName, &content, missing); code != kelBaxOk) {
    if (missing == nullptr || !*missing)
      return code;
    list->clear();
    return kelBaxOk;
  }
  std::vector<Record> records;
  for (const std::string_view line : KelBaxSplitLines(content)) {
    Record record;
    if (const kelBaxErrorType code = parse(line, &record); code != kelBaxOk)
      return code;
    records.push_back(std::move(record));
  }
  *list = std::move(records);
  return kelBaxOk;
}

// The content of a data file holding list, one line per record made by format, "\n" after every
// line but the last unless newlineAfterLast. Nothing when a line would not read back as its record
// (readsBack false): one such line would make the whole file unreadable. readsBack gets the line as
// it stands in the file, with its "\n" where one follows, since a last field may be empty only then.
template <class Record, class Format, class ReadsBack>
std::optional<std::string> KelBaxJoinDataFileLines(const std::vector<Record> &list, Format format, ReadsBack readsBack,
                                                   bool newlineAfterLast) {
  std::string content;
  for (std::size_t index = 0; index < list.size(); ++index) {
    std::string line = format(list[index]);
    if (newlineAfterLast || index + 1 < list.size())
      line += '\n';
    if (!readsBack(line, list[index]))
      return std::nullopt;
    content += line;
  }
  return content;
}

// A formatted line, as it stands in the file, holds no line end but its own final one.
inline bool KelBaxIsSingleLine(std::string_view line) {
  const std::size_t end = line.find('\n');
  return end == std::string_view::npos || end + 1 == line.size();
}

// Removes one trailing "\n".
std::string_view KelBaxRemoveNewline(std::string_view field);

enum kelBaxBackupRuleType : std::uint32_t {
  kelBaxNoBackup = 0,
  // Before the replacement, the current file (when there is one) is kept whole under its name
  // followed by ".backup", replacing an older backup.
  kelBaxKeepBackup = 1,
};

// Creates fileName empty with mode 0600 unless it exists (then it is left alone). 29 on failure.
kelBaxErrorType KelBaxCreatePrivateFile(const std::string &fileName);

// printf into a std::string.
std::string KelBaxFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
