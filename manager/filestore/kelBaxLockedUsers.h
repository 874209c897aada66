// The locked-users file: one line per locked account, "userId:lockTime:unlockRequestTime", in
// ascending id order; unlockRequestTime is 0 while the account's owner has not asked to be unlocked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// One line with or without its "\n"; 34 for a missing field or a malformed number.
kelBaxErrorType KelBaxParseLockedUserLine(std::string_view line, kelBaxLockedUserDataType *record);

// "%llu:%llu:%llu" of the record, without newline.
std::string KelBaxFormatLockedUserLine(const kelBaxLockedUserDataType &record);

// Reads the whole file in file order. A missing file holds no lock and gives an empty list (nothing
// is created). 1, 2, 3, 29 (exists but cannot be read), 34.
kelBaxErrorType KelBaxGetLockedUsers(std::vector<kelBaxLockedUserDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration);

// The file's content for list: ascending id order, every line followed by "\n"; empty for no lock.
std::string KelBaxFormatLockedUsersFile(std::vector<kelBaxLockedUserDataType> list);

// The locked-users file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetLockedUsersFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName);
