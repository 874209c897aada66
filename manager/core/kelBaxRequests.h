// The registration requests file: one pending request per line,
// "expirationTime:friendId:userId:password".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

struct kelBaxRequestDataType {
  // The newcomer's account.
  std::uint64_t userId = 0;
  // The account that must approve.
  std::uint64_t friendId = 0;
  // Copy of the newcomer's encoded password.
  std::string password;
  // Seconds since the epoch.
  std::uint64_t expirationTime = 0;
};

inline constexpr const char kelBaxRequestsTemporaryFilePattern[] = "kelBaxRequestingUsersFile.XXXXXX";

// One line with or without its "\n"; 34 for a missing field, an empty password field, a malformed
// number or an encoding longer than 256 characters.
kelBaxErrorType KelBaxParseRequestLine(std::string_view line, kelBaxRequestDataType *record);

// "%llu:%llu:%llu:%s" of the record (expirationTime, friendId, userId, password), without newline.
std::string KelBaxFormatRequestLine(const kelBaxRequestDataType &record);

// Reads the whole file in file order. A missing file is created empty (mode 0600) and gives an empty
// list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetRequestList(std::vector<kelBaxRequestDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration);

// Replaces the file with list, every line followed by "\n", without backup. 1; kelBaxInvalidUserData
// (30), with nothing touched, when a request would not read back as itself (an encoding over 256
// characters, or holding ":" or a newline); 2, 3, 32, 29.
kelBaxErrorType KelBaxWriteRequestsFile(const std::vector<kelBaxRequestDataType> &list,
                                        const kelBaxConfigurationOptionsType *configuration);

// The requests file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetRequestsFileName(const kelBaxConfigurationOptionsType *configuration,
                                          std::string *fileName);
