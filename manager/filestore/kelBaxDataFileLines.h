// The lines of the colon-separated data files: a file read whole and split into its lines, lines
// joined into a file, and the checks on a line that the readers and writers share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"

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
