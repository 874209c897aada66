#include "kelBaxGetUsers.h"

#include <optional>

#include "kelBaxDataFiles.h"
#include "kelBaxFunctions.h"
#include "kelBaxStoreTransaction.h"

namespace {

bool fieldFits(std::string_view field, std::size_t maximumLength) { return field.size() <= maximumLength; }

bool readsBackAsItself(const std::string &line, const kelBaxUserDataType &record) {
  kelBaxUserDataType parsed;
  return KelBaxIsSingleLine(line) && KelBaxParseUserLine(line, &parsed) == kelBaxOk &&
         parsed.userId == record.userId &&
         parsed.nickname == record.nickname && parsed.password == record.password &&
         parsed.profile == record.profile && parsed.name == record.name && parsed.email == record.email;
}

kelBaxErrorType writeUsersFile(const std::vector<kelBaxUserDataType> &list,
                               const kelBaxConfigurationOptionsType *configuration, bool newlineAfterLast,
                               kelBaxBackupRuleType backup) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent(list, newlineAfterLast, &content); code != kelBaxOk)
    return code;
  return KelBaxCommitDataFile(configuration, configuration->usersDataFilename, std::move(content), backup);
}

} // namespace

kelBaxErrorType KelBaxBuildUsersFileContent(const std::vector<kelBaxUserDataType> &list, bool newlineAfterLast,
                                            std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  std::optional<std::string> joined =
      KelBaxJoinDataFileLines(list, KelBaxFormatUserLine, readsBackAsItself, newlineAfterLast);
  if (!joined)
    return kelBaxInvalidUserData;
  *content = std::move(*joined);
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseUserLine(std::string_view line, kelBaxUserDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  kelBaxFieldSplitter splitter(line);
  kelBaxUserDataType parsed;
  const auto userId = splitter.KelBaxSliceString(":");
  if (!userId || !KelBaxParseNumber(*userId, &parsed.userId))
    return kelBaxUserFileCorrupted;
  const auto nickname = splitter.KelBaxSliceString(":");
  if (!nickname || !fieldFits(*nickname, kelBaxMaximumNicknameLength))
    return kelBaxUserFileCorrupted;
  const auto password = splitter.KelBaxSliceString(":");
  if (!password || !fieldFits(*password, kelBaxMaximumPasswordLength))
    return kelBaxUserFileCorrupted;
  const auto profile = splitter.KelBaxSliceString(":");
  if (!profile || !KelBaxParseNumber(*profile, &parsed.profile))
    return kelBaxUserFileCorrupted;
  const auto name = splitter.KelBaxSliceString(":");
  if (!name || !fieldFits(*name, kelBaxMaximumNameLength))
    return kelBaxUserFileCorrupted;
  const auto email = splitter.KelBaxSliceString(":");
  if (!email)
    return kelBaxUserFileCorrupted;
  const std::string_view emailText = KelBaxRemoveNewline(*email);
  if (!fieldFits(emailText, kelBaxMaximumEmailLength))
    return kelBaxUserFileCorrupted;
  parsed.nickname = *nickname;
  parsed.password = *password;
  parsed.name = *name;
  parsed.email = emailText;
  *record = std::move(parsed);
  return kelBaxOk;
}

std::string KelBaxFormatUserLine(const kelBaxUserDataType &record) {
  return KelBaxFormat("%llu:%s:%s:%llu:%s:%s", static_cast<unsigned long long>(record.userId),
                      record.nickname.c_str(), record.password.c_str(),
                      static_cast<unsigned long long>(record.profile), record.name.c_str(), record.email.c_str());
}

kelBaxErrorType KelBaxGetUsersFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), configuration->usersDataFilename.c_str(),
                                   *fileName);
}

kelBaxErrorType KelBaxGetUsers(std::vector<kelBaxUserDataType> *list,
                               const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  std::string content;
  if (const kelBaxErrorType code = KelBaxReadWholeFile(fileName, &content); code != kelBaxOk)
    return code;
  const std::vector<std::string_view> lines = KelBaxSplitLines(content);
  std::vector<kelBaxUserDataType> users;
  users.reserve(lines.size());
  for (const std::string_view line : lines) {
    kelBaxUserDataType record;
    if (const kelBaxErrorType code = KelBaxParseUserLine(line, &record); code != kelBaxOk)
      return code;
    users.push_back(std::move(record));
  }
  *list = std::move(users);
  return kelBaxOk;
}

kelBaxErrorType KelBaxWriteUsersFile(const std::vector<kelBaxUserDataType> &list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  return writeUsersFile(list, configuration, false, kelBaxKeepBackup);
}

kelBaxErrorType KelBaxWriteUsersFileWithoutBackup(const std::vector<kelBaxUserDataType> &list,
                                                  const kelBaxConfigurationOptionsType *configuration) {
  return writeUsersFile(list, configuration, true, kelBaxNoBackup);
}
