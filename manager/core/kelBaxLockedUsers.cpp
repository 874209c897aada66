/*
 * Turns the locked-users file into records of three numbers (user id, lock time, unlock request
 * time) and records back into file text. Reading goes from file name to record reader to line
 * parser and ends in a list the caller owns. The caller can look up and change an entry there,
 * then have the whole text made again; putting that text on disk is left to the caller.
 */
#include "kelBaxLockedUsers.h"

#include <algorithm>

#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

// The newline goes first, so "7:100:\n" is refused for its last field, while "7:100:0\n" gives
// user 7, lock time 100 and request time 0. The record is assigned only after all three numbers
// have been read.
kelBaxErrorType KelBaxParseLockedUserLine(std::string_view line, kelBaxLockedUserDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  kelBaxFieldSplitter splitter(KelBaxRemoveNewline(line));
  kelBaxLockedUserDataType parsed;
  const auto userId = splitter.KelBaxSliceString(":");
  if (!userId || userId->empty() || !KelBaxParseNumber(*userId, &parsed.userId))
    return kelBaxUserFileCorrupted;
  const auto lockTime = splitter.KelBaxSliceString(":");
  if (!lockTime || lockTime->empty() || !KelBaxParseNumber(*lockTime, &parsed.lockTime))
    return kelBaxUserFileCorrupted;
  const auto unlockRequestTime = splitter.KelBaxSliceString(":");
  if (!unlockRequestTime || unlockRequestTime->empty() ||
      !KelBaxParseNumber(*unlockRequestTime, &parsed.unlockRequestTime))
    return kelBaxUserFileCorrupted;
  // A fourth field is room for a later version; this one writes three.
  *record = parsed;
  return kelBaxOk;
}

std::string KelBaxFormatLockedUserLine(const kelBaxLockedUserDataType &record) {
  return KelBaxFormat("%llu:%llu:%llu", static_cast<unsigned long long>(record.userId),
                      static_cast<unsigned long long>(record.lockTime),
                      static_cast<unsigned long long>(record.unlockRequestTime));
}

kelBaxErrorType KelBaxGetLockedUsersFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), configuration->lockedUsersDataFilename.c_str(),
                                   *fileName);
}

kelBaxErrorType KelBaxGetLockedUsers(std::vector<kelBaxLockedUserDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetLockedUsersFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  // Every login reads this file: only its absence means no lock, anything else fails closed.
  bool missing = false;
  return KelBaxReadRecordFile(fileName, KelBaxParseLockedUserLine, list, &missing);
}

// Takes the list by value, so sorting leaves the caller's order alone. Numbers cannot hold a
// separator or newline, so no read-back check is needed. An empty list gives empty text.
std::string KelBaxFormatLockedUsersFile(std::vector<kelBaxLockedUserDataType> list) {
  // Stable, so entries with the same user id keep their order and the lookup finds the same one
  // after a rewrite.
  std::stable_sort(list.begin(), list.end(),
                   [](const kelBaxLockedUserDataType &left, const kelBaxLockedUserDataType &right) {
                     return left.userId < right.userId;
                   });
  std::string content;
  for (const kelBaxLockedUserDataType &record : list) {
    content += KelBaxFormatLockedUserLine(record);
    content += '\n';
  }
  return content;
}

// Gives the first match, or null when there is none. The pointer reaches into list: changes
// through it change the list, and adding or removing entries may leave it dangling.
kelBaxLockedUserDataType *KelBaxFindLockedUser(std::vector<kelBaxLockedUserDataType> &list, std::uint64_t userId) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const kelBaxLockedUserDataType &record) { return record.userId == userId; });
  return found == list.end() ? nullptr : &*found;
}
