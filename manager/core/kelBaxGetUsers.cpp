#include "kelBaxGetUsers.h"

#include <optional>

#include "kelBaxDataFiles.h"
#include "kelBaxFunctions.h"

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
  const std::optional<std::string> content =
      KelBaxJoinDataFileLines(list, KelBaxFormatUserLine, readsBackAsItself, newlineAfterLast);
  if (!content)
    return kelBaxInvalidUserData;
  return KelBaxReplaceDataFile(configuration->dataDirectory, configuration->usersDataFilename,
                               kelBaxUsersTemporaryFilePattern, *content, backup);
}

} // namespace

kelBaxErrorType KelBaxParseUserLineView(std::string_view line, kelBaxUserLineView *view) {
  if (view == nullptr)
    return kelBaxNullPointer;
  kelBaxFieldSplitter splitter(line);
  kelBaxUserLineView parsed;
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
  *view = parsed;
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseUserLine(std::string_view line, kelBaxUserDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  kelBaxUserLineView view;
  if (const kelBaxErrorType code = KelBaxParseUserLineView(line, &view); code != kelBaxOk)
    return code;
  KelBaxCopyUserLineView(view, record);
  return kelBaxOk;
}

void KelBaxCopyUserLineView(const kelBaxUserLineView &view, kelBaxUserDataType *record) {
  record->userId = view.userId;
  record->nickname = view.nickname;
  record->password = view.password;
  record->profile = view.profile;
  record->name = view.name;
  record->email = view.email;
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

kelBaxErrorType kelBaxUsersFileReader::open(const kelBaxConfigurationOptionsType *configuration) {
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  return lines_.open(fileName);
}

kelBaxErrorType kelBaxUsersFileReader::next(kelBaxUserLineView *account, bool *atEnd) {
  if (account == nullptr || atEnd == nullptr)
    return kelBaxNullPointer;
  std::string_view line;
  if (const kelBaxErrorType code = lines_.next(&line, atEnd); code != kelBaxOk || *atEnd)
    return code;
  return KelBaxParseUserLineView(line, account);
}

kelBaxErrorType KelBaxVisitUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor,
                                 std::size_t chunkSize) {
  kelBaxUsersFileReader reader(chunkSize);
  if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
    return code;
  kelBaxUserLineView account;
  bool atEnd = false;
  // The first pass only checks: a listing must not start before the whole file is known to read.
  for (;;) {
    if (const kelBaxErrorType code = reader.next(&account, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
  }
  if (const kelBaxErrorType code = reader.rewind(); code != kelBaxOk)
    return code;
  visitor.KelBaxBegin();
  for (;;) {
    if (const kelBaxErrorType code = reader.next(&account, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      return kelBaxOk;
    visitor.KelBaxVisit(account);
  }
}

kelBaxErrorType KelBaxGetUsers(std::vector<kelBaxUserDataType> *list,
                               const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> users;
  kelBaxUserLineView account;
  for (bool atEnd = false;;) {
    if (const kelBaxErrorType code = reader.next(&account, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    KelBaxCopyUserLineView(account, &users.emplace_back());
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
