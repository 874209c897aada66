// The small data files (invitations, registration requests, locked users, e-mail changes) as lists
// of fields: one reader, parser, formatter and reads-back check for them all, so that each file's
// unit states only its fields and its rules.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxErrors.h"
#include "kelBaxFunctions.h"
#include "kelBaxPrivateDataFiles.h"

// Where the "\n" of a line goes. The two tell apart a line that ends in ":\n", which has an empty
// last field by the first and lacks its last field by the second; each file keeps the one its
// readers have always used.
enum kelBaxLineEndRuleType : std::uint32_t {
  // The "\n" stays with the last field until its emptiness is judged, and is removed then.
  kelBaxNewlineEndsLastField = 0,
  // The "\n" is removed before the line is split.
  kelBaxNewlineRemovedFirst = 1,
};

// What an absent file means to its reader.
enum kelBaxMissingFileRuleType : std::uint32_t {
  // A failure (29).
  kelBaxMissingFileFails = 0,
  // No record.
  kelBaxMissingFileIsEmpty = 1,
  // No record, and the file is created empty with mode 0600.
  kelBaxMissingFileIsCreated = 2,
};

// One field of a record: a number (unsigned decimal) or a text of at most maximumLength characters.
template <class Record> struct kelBaxRecordFieldType {
  // Exactly one of the two is set.
  std::uint64_t Record::*number = nullptr;
  std::string Record::*text = nullptr;
  std::size_t maximumLength = 0;
  // An empty number field reads as 0.
  bool mayBeEmpty = true;
};

template <class Record, std::size_t Count> struct kelBaxRecordLayoutType {
  // The file's full name (codes of KelBaxGetAbsoluteFileName).
  kelBaxErrorType (*fileNameOf)(const kelBaxConfigurationOptionsType *configuration, std::string *fileName);
  kelBaxMissingFileRuleType missingFile;
  kelBaxLineEndRuleType lineEnd;
  // A zero byte has no place in these text files: a field holding one would be cut short when the
  // record is written back, so the writer would refuse the very list the reader gave. Files that
  // refuse it refuse the whole line on reading; the others leave it to the writer.
  bool refusesZeroByte;
  // In the order of the line, separated by ":"; what follows the last one is left alone.
  std::array<kelBaxRecordFieldType<Record>, Count> fields;
};

// The full name of the data file that member of the configuration names, in its data directory.
// 1 without configuration or fileName, then the codes of KelBaxGetAbsoluteFileName.
kelBaxErrorType KelBaxGetDataFileName(const kelBaxConfigurationOptionsType *configuration,
                                      const std::string kelBaxConfigurationOptionsType::*member, std::string *fileName);

// Calls step with the index of each of Count fields, as a constant, in line order while it returns
// true; whether every step did. A constant index lets a step handle only its own kind of field.
template <std::size_t Count, class Step> bool KelBaxForEachRecordField(Step step) {
  return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    return (step(std::integral_constant<std::size_t, Index>{}) && ...);
  }
  (std::make_index_sequence<Count>{});
}

// The functions below take the layout of their file as a template argument: Layout is a constant
// kelBaxRecordLayoutType of static storage, Record its record.

// One line with or without its "\n". 1 without record; 34 for a missing field, an empty one that
// may not be, a malformed number or an overlong text, checked field by field in line order. record
// changes only on success.
template <const auto &Layout, class Record>
kelBaxErrorType KelBaxParseRecordLine(std::string_view line, Record *record) {
  constexpr std::size_t count = Layout.fields.size();
  if (record == nullptr)
    return kelBaxNullPointer;
  if (Layout.refusesZeroByte && line.find('\0') != std::string_view::npos)
    return kelBaxUserFileCorrupted;
  constexpr bool newlineInLastField = Layout.lineEnd == kelBaxNewlineEndsLastField;
  kelBaxFieldSplitter splitter(newlineInLastField ? line : KelBaxRemoveNewline(line));
  Record parsed;
  const bool readAll = KelBaxForEachRecordField<count>([&](auto index) {
    constexpr auto field = Layout.fields[decltype(index)::value];
    static_assert((field.number == nullptr) != (field.text == nullptr), "a field is a number or a text");
    const std::optional<std::string_view> text = splitter.KelBaxSliceString(":");
    if (!text || (!field.mayBeEmpty && text->empty()))
      return false;
    const std::string_view value =
        newlineInLastField && decltype(index)::value + 1 == count ? KelBaxRemoveNewline(*text) : *text;
    if constexpr (field.number != nullptr) {
      return KelBaxParseNumber(value, &(parsed.*field.number));
    } else {
      if (value.size() > field.maximumLength)
        return false;
      parsed.*field.text = value;
      return true;
    }
  });
  if (!readAll)
    return kelBaxUserFileCorrupted;
  *record = std::move(parsed);
  return kelBaxOk;
}

// The fields of record joined by ":", without newline: numbers in decimal, texts up to their first
// zero byte (as the files have always been written, so that a record holding one fails to read back).
template <const auto &Layout, class Record> std::string KelBaxFormatRecordLine(const Record &record) {
  std::string line;
  KelBaxForEachRecordField<Layout.fields.size()>([&](auto index) {
    constexpr auto field = Layout.fields[decltype(index)::value];
    if constexpr (decltype(index)::value > 0)
      line += ':';
    if constexpr (field.number != nullptr)
      line += std::to_string(record.*field.number);
    else
      line += std::string_view((record.*field.text).c_str());
    return true;
  });
  return line;
}

// Whether line, as it stands in the file (with its "\n" where one follows), is a single line that
// reads back as record.
template <const auto &Layout, class Record>
bool KelBaxRecordLineReadsBack(std::string_view line, const Record &record) {
  Record parsed;
  if (!KelBaxIsSingleLine(line) || KelBaxParseRecordLine<Layout>(line, &parsed) != kelBaxOk)
    return false;
  return KelBaxForEachRecordField<Layout.fields.size()>([&](auto index) {
    constexpr auto field = Layout.fields[decltype(index)::value];
    if constexpr (field.number != nullptr)
      return parsed.*field.number == record.*field.number;
    else
      return parsed.*field.text == record.*field.text;
  });
}

// The content of a file holding list: every line but the last followed by "\n", or every line when
// newlineAfterLast. 1 without content; kelBaxInvalidUserData (30) when a record would not read back
// as itself, since one such line would make the whole file unreadable. content is set only on
// success.
template <const auto &Layout, class Record>
kelBaxErrorType KelBaxBuildRecordFileContent(const std::vector<Record> &list, bool newlineAfterLast,
                                             std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  std::optional<std::string> joined = KelBaxJoinDataFileLines(
      list, KelBaxFormatRecordLine<Layout, Record>, KelBaxRecordLineReadsBack<Layout, Record>, newlineAfterLast);
  if (!joined)
    return kelBaxInvalidUserData;
  *content = std::move(*joined);
  return kelBaxOk;
}

// The whole file in file order. 1 without list or configuration; the codes of the file's name; 29
// when it cannot be read (or is absent, by the file's rule) or created; 34 for a corrupted line.
template <const auto &Layout, class Record>
kelBaxErrorType KelBaxReadRecordList(const kelBaxConfigurationOptionsType *configuration, std::vector<Record> *list) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = Layout.fileNameOf(configuration, &fileName); code != kelBaxOk)
    return code;
  if constexpr (Layout.missingFile == kelBaxMissingFileFails) {
    return KelBaxReadRecordFile(fileName, KelBaxParseRecordLine<Layout, Record>, list);
  } else {
    bool missing = false;
    if (const kelBaxErrorType code =
            KelBaxReadRecordFile(fileName, KelBaxParseRecordLine<Layout, Record>, list, &missing);
        code != kelBaxOk || !missing || Layout.missingFile != kelBaxMissingFileIsCreated)
      return code;
    return KelBaxCreatePrivateFile(fileName);
  }
}

// list in ascending id order, records of one id in the order they had.
template <class Record> void KelBaxSortRecordsById(std::vector<Record> &list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Record &left, const Record &right) { return left.userId < right.userId; });
}
