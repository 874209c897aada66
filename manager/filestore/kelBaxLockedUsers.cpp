#include "kelBaxLockedUsers.h"

#include <algorithm>

#include "kelBaxRecordLayout.h"

namespace {

using lockedUser = kelBaxLockedUserDataType;

// A fourth field is room for a later version; this one writes three.
constexpr kelBaxRecordLayoutType<lockedUser, 3> lockedUserLine{
    .fileNameOf = KelBaxGetLockedUsersFileName,
    // Every login reads this file: only its absence means no lock, anything else fails closed.
    .missingFile = kelBaxMissingFileIsEmpty,
    .lineEnd = kelBaxNewlineRemovedFirst,
    .refusesZeroByte = false,
    .fields = {{{.number = &lockedUser::userId, .mayBeEmpty = false},
                {.number = &lockedUser::lockTime, .mayBeEmpty = false},
                {.number = &lockedUser::unlockRequestTime, .mayBeEmpty = false}}}};

} // namespace

kelBaxErrorType KelBaxParseLockedUserLine(std::string_view line, kelBaxLockedUserDataType *record) {
  return KelBaxParseRecordLine<lockedUserLine>(line, record);
}

std::string KelBaxFormatLockedUserLine(const kelBaxLockedUserDataType &record) {
  return KelBaxFormatRecordLine<lockedUserLine>(record);
}

kelBaxErrorType KelBaxGetLockedUsersFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName) {
  return KelBaxGetDataFileName(configuration, &kelBaxConfigurationOptionsType::lockedUsersDataFilename, fileName);
}

kelBaxErrorType KelBaxGetLockedUsers(std::vector<kelBaxLockedUserDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxReadRecordList<lockedUserLine>(configuration, list);
}

std::string KelBaxFormatLockedUsersFile(std::vector<kelBaxLockedUserDataType> list) {
  KelBaxSortRecordsById(list);
  std::string content;
  for (const kelBaxLockedUserDataType &record : list) {
    content += KelBaxFormatLockedUserLine(record);
    content += '\n';
  }
  return content;
}
