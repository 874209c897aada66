// The properties shared by the three data files, over a description of one file (its record, line
// parser, line formatter, writers and reader):
// - a line that parses, formatted again and parsed, gives the same record;
// - a list of records built from the input is accepted by a writer exactly when every line reads
//   back as its record, and what the writer accepted the reader gives back unchanged;
// - a file the reader accepts can be written back and reads the same again.
#pragma once

#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxErrors.h"
#include "kelBaxFuzzSupport.h"

namespace kelBaxFuzz {

inline kelBaxConfigurationOptionsType scratchConfiguration() {
  kelBaxConfigurationOptionsType configuration;
  configuration.dataDirectory = scratchDirectory();
  configuration.usersDataFilename = "users";
  configuration.invitedUsersDataFilename = "invited.users";
  configuration.requestingUsersDataFilename = "requesting.users";
  configuration.lockedUsersDataFilename = "locked.users";
  return configuration;
}

// File describes one data file:
//   using record; static kelBaxErrorType parse(std::string_view, record *);
//   static std::string format(const record &); static bool same(const record &, const record &);
//   static record build(const pieces &fields);
//   static std::vector<writer> writers(); each writer: {function, newlineAfterLast, refusesWhole}
//   static kelBaxErrorType read(std::vector<record> *, const kelBaxConfigurationOptionsType *);
//   static const char *fileName;
template <class File> bool readsBack(const typename File::record &record, bool newline) {
  const std::string line = File::format(record);
  if (line.find('\n') != std::string::npos)
    return false;
  typename File::record parsed;
  return File::parse(newline ? line + "\n" : line, &parsed) == kelBaxOk && File::same(parsed, record);
}

template <class File>
bool sameLists(const std::vector<typename File::record> &left, const std::vector<typename File::record> &right) {
  if (left.size() != right.size())
    return false;
  for (std::size_t index = 0; index < left.size(); ++index)
    if (!File::same(left[index], right[index]))
      return false;
  return true;
}

template <class File> void checkLine(std::string_view line) {
  typename File::record record;
  // A line of a file holds no line end but its last byte.
  if (!KelBaxIsSingleLine(line) || File::parse(line, &record) != kelBaxOk)
    return;
  // Every writer ends a line with "\n" except, for some, the last one of the file; a last field
  // that is empty needs the newline to be there.
  if (!readsBack<File>(record, true))
    fail("a line that parses does not read back as its record once formatted");
}

template <class File> void checkWriters(std::string_view input, const kelBaxConfigurationOptionsType &configuration) {
  const pieces recordTexts(input, '\x1e');
  std::vector<typename File::record> list;
  for (std::size_t index = 0; index < recordTexts.size() && index < 32; ++index)
    list.push_back(File::build(pieces(recordTexts[index], '\x1f')));

  for (const auto &writer : File::writers()) {
    clearScratchDirectory();
    bool expected = true;
    for (std::size_t index = 0; index < list.size(); ++index)
      expected = expected && readsBack<File>(list[index], writer.newlineAfterLast || index + 1 < list.size());
    const kelBaxErrorType written = writer.function(list, &configuration);
    if (written != kelBaxOk && written != kelBaxInvalidUserData)
      fail("a writer failed in a private directory");
    if ((written == kelBaxOk) != expected)
      fail(expected ? "a writer refused a list whose every line reads back"
                    : "a writer accepted a line that does not read back");
    if (written != kelBaxOk) {
      if (writer.refusesWhole && std::filesystem::exists(scratchDirectory() + File::fileName))
        fail("a refused list left a file behind");
      continue;
    }
    std::vector<typename File::record> read;
    if (File::read(&read, &configuration) != kelBaxOk)
      fail("the reader refused what a writer accepted");
    if (!sameLists<File>(read, list))
      fail("the reader gave back other records than a writer wrote");
  }
}

template <class File> void checkFile(std::string_view input, const kelBaxConfigurationOptionsType &configuration) {
  clearScratchDirectory();
  writeFile(scratchDirectory() + File::fileName, input);
  std::vector<typename File::record> list;
  if (File::read(&list, &configuration) != kelBaxOk)
    return;
  for (const auto &writer : File::writers()) {
    if (!writer.newlineAfterLast)
      continue;
    clearScratchDirectory();
    if (writer.function(list, &configuration) != kelBaxOk)
      fail("a file the reader accepted cannot be written back");
    std::vector<typename File::record> again;
    if (File::read(&again, &configuration) != kelBaxOk || !sameLists<File>(again, list))
      fail("a file written back from what the reader accepted reads differently");
  }
}

template <class File> int fuzzDataFile(std::string_view input) {
  static const kelBaxConfigurationOptionsType configuration = scratchConfiguration();
  checkLine<File>(input);
  checkWriters<File>(input, configuration);
  checkFile<File>(input, configuration);
  return 0;
}

} // namespace kelBaxFuzz
