/*
 * Turns pending email changes into lines of four colon-separated fields (user number, new address,
 * encoded key, expiration time) and back. Reading builds the file name from the data directory and
 * passes each line through the parser, and one bad line fails the whole read. Formatting works on
 * a copy sorted by user number and parses each line again before accepting it, so both directions
 * share the parser's rules. Nothing here writes to disk: the caller gets the content.
 */
#include "kelBaxEmailChanges.h"

#include <algorithm>
#include <optional>

#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

namespace {

// Guards formatting against values that would break the line apart, such as an address holding a
// colon or a newline.
bool readsBackAsItself(const std::string &line, const kelBaxEmailChangeDataType &record) {
  kelBaxEmailChangeDataType parsed;
  // Parsing alone is not enough: address "a:b" with key "5" gives "7:a:b:5:99", which could parse
  // as address "a", key "b" and time 5. Comparing the fields refuses it.
  return KelBaxIsSingleLine(line) && KelBaxParseEmailChangeLine(line, &parsed) == kelBaxOk &&
         parsed.userId == record.userId && parsed.newEmail == record.newEmail &&
         parsed.keyEncoding == record.keyEncoding && parsed.expirationTime == record.expirationTime;
}

} // namespace

kelBaxErrorType KelBaxParseEmailChangeLine(std::string_view line, kelBaxEmailChangeDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  // With its newline left on, the last field would be "99\n", which is no number.
  kelBaxFieldSplitter splitter(KelBaxRemoveNewline(line));
  kelBaxEmailChangeDataType parsed;
  const auto userId = splitter.KelBaxSliceString(":");
  // The empty field needs its own test, since KelBaxParseNumber reads it as 0.
  if (!userId || userId->empty() || !KelBaxParseNumber(*userId, &parsed.userId))
    return kelBaxUserFileCorrupted;
  const auto newEmail = splitter.KelBaxSliceString(":");
  if (!newEmail || newEmail->empty() || newEmail->size() > kelBaxMaximumEmailLength)
    return kelBaxUserFileCorrupted;
  const auto keyEncoding = splitter.KelBaxSliceString(":");
  if (!keyEncoding || keyEncoding->empty() || keyEncoding->size() > kelBaxMaximumPasswordLength)
    return kelBaxUserFileCorrupted;
  const auto expirationTime = splitter.KelBaxSliceString(":");
  if (!expirationTime || expirationTime->empty() || !KelBaxParseNumber(*expirationTime, &parsed.expirationTime))
    return kelBaxUserFileCorrupted;
  // Reached only when all four fields passed, so a failure leaves the caller's record untouched.
  parsed.newEmail = *newEmail;
  parsed.keyEncoding = *keyEncoding;
  *record = std::move(parsed);
  return kelBaxOk;
}

std::string KelBaxFormatEmailChangeLine(const kelBaxEmailChangeDataType &record) {
  return KelBaxFormat("%llu:%s:%s:%llu", static_cast<unsigned long long>(record.userId), record.newEmail.c_str(),
                      record.keyEncoding.c_str(), static_cast<unsigned long long>(record.expirationTime));
}

kelBaxErrorType KelBaxGetEmailChangesFileName(const kelBaxConfigurationOptionsType *configuration,
                                              std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxEmailChangesDataFilename, *fileName);
}

kelBaxErrorType KelBaxGetEmailChanges(std::vector<kelBaxEmailChangeDataType> *list,
                                      const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetEmailChangesFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  bool missing = false;
  // Passing missing makes an absent file read as an empty list instead of failing with 29.
  return KelBaxReadRecordFile(fileName, KelBaxParseEmailChangeLine, list, &missing);
}

kelBaxErrorType KelBaxFormatEmailChangesFile(std::vector<kelBaxEmailChangeDataType> list, std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  // Stable, so records of the same user keep their relative order.
  std::stable_sort(list.begin(), list.end(),
                   [](const kelBaxEmailChangeDataType &left, const kelBaxEmailChangeDataType &right) {
                     return left.userId < right.userId;
                   });
  const std::optional<std::string> joined =
      KelBaxJoinDataFileLines(list, KelBaxFormatEmailChangeLine, readsBackAsItself, true);
  if (!joined)
    return kelBaxInvalidUserData;
  *content = *joined;
  return kelBaxOk;
}
