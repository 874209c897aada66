// The users file: one account per line, "userId:nickname:password:profile:name:email".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// One account. The confirmation fields are filled by the front end for a new account and compared
// by KelBaxValidateUserInformation; they are never stored.
struct kelBaxUserDataType {
  std::uint64_t userId = 0;
  std::string nickname;
  // The encoding of the password; empty for an invited account that has not accepted yet.
  std::string password;
  std::string passwordConfirmation;
  std::uint64_t profile = 0;
  std::string name;
  std::string nameConfirmation;
  std::string email;
  std::string emailConfirmation;
};

// Temporary files of every users-file rewrite are made in the data directory from this pattern.
inline constexpr const char kelBaxUsersTemporaryFilePattern[] = "kelBaxUserDataFile.XXXXXX";

// Parses one line as read from the file, with or without its "\n". kelBaxUserFileCorrupted (34)
// for a missing field, a malformed number, or a text longer than its field (nickname and name 32,
// password 256, e-mail 48 characters). record is filled only on success.
kelBaxErrorType KelBaxParseUserLine(std::string_view line, kelBaxUserDataType *record);

// "%llu:%s:%s:%llu:%s:%s" of the record, without newline.
std::string KelBaxFormatUserLine(const kelBaxUserDataType &record);

// Reads the whole users file, in file order. 1, 2, 3, 29 (cannot open or read), 34; list is set
// only on success.
kelBaxErrorType KelBaxGetUsers(std::vector<kelBaxUserDataType> *list,
                               const kelBaxConfigurationOptionsType *configuration);

// The content of a users file holding list: every line but the last followed by "\n", or every line
// when newlineAfterLast. kelBaxInvalidUserData (30) when a record would not read back as itself (a
// text over its limit, or holding ":" or a newline); content is set only on success.
kelBaxErrorType KelBaxBuildUsersFileContent(const std::vector<kelBaxUserDataType> &list, bool newlineAfterLast,
                                            std::string *content);

// Replaces the users file with list (every line but the last followed by "\n"), keeping the former
// file as the ".backup" generation, in a store transaction of its own (so not from inside one). 1;
// 30 with nothing touched; then the codes of the transaction (2, 3, 29, 32, 65).
kelBaxErrorType KelBaxWriteUsersFile(const std::vector<kelBaxUserDataType> &list,
                                     const kelBaxConfigurationOptionsType *configuration);

// The rewrite made when an invitation is rejected: every line followed by "\n", no backup. Still
// atomic. Codes as KelBaxWriteUsersFile, 30 included.
kelBaxErrorType KelBaxWriteUsersFileWithoutBackup(const std::vector<kelBaxUserDataType> &list,
                                                  const kelBaxConfigurationOptionsType *configuration);

// The users file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetUsersFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName);
