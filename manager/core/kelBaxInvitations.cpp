/*
 * Keeps invitations as text lines of user id, temporary password and expiry time, and turns files
 * into record lists and back. Both builders parse each formatted line again before accepting it,
 * so a record the reader would refuse is not written. Full rewrites go from list to content to one
 * commit, while an appended invitation is added to the file's text as it stands, read and staged
 * within one store transaction. The expiry time is only stored here, not compared with a clock.
 */
#include "kelBaxInvitations.h"

#include <optional>

#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

namespace {

// A temporary password that would not read back (too long, or holding ":" or a newline) would
// spoil the whole file.
bool readsBackAsItself(const std::string &line, const kelBaxInvitationDataType &record) {
  // Comparing the fields matters as much as parsing: password "a:5" for user 7 expiring at 100
  // gives "7:a:5:100", which parses, but as password "a" and time 5. The single-line test is
  // needed too, because the parser takes a newline off the last field alone and would let one
  // inside the password through.
  kelBaxInvitationDataType parsed;
  return KelBaxIsSingleLine(line) && KelBaxParseInvitationLine(line, &parsed) == kelBaxOk &&
         parsed.userId == record.userId && parsed.temporaryPassword == record.temporaryPassword &&
         parsed.expirationTime == record.expirationTime;
}

// Shared by both full rewrites, which differ only in the final newline and the backup rule. The
// content is built first, so a refused record ends the call before the commit is reached.
kelBaxErrorType writeInvitationsFile(const std::vector<kelBaxInvitationDataType> &list,
                                     const kelBaxConfigurationOptionsType *configuration, bool newlineAfterLast,
                                     kelBaxBackupRuleType backup) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildInvitationsFileContent(list, newlineAfterLast, &content);
      code != kelBaxOk)
    return code;
  return KelBaxCommitDataFile(configuration, configuration->invitedUsersDataFilename, std::move(content), backup);
}

} // namespace

kelBaxErrorType KelBaxBuildInvitationsFileContent(const std::vector<kelBaxInvitationDataType> &list,
                                                  bool newlineAfterLast, std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  // An empty result means that a record failed the read-back check; content then keeps what it
  // held.
  std::optional<std::string> joined =
      KelBaxJoinDataFileLines(list, KelBaxFormatInvitationLine, readsBackAsItself, newlineAfterLast);
  if (!joined)
    return kelBaxInvalidUserData;
  *content = std::move(*joined);
  return kelBaxOk;
}

// Works on text alone, so it serves both as a check on an empty string and inside a transaction.
// The existing text is not parsed, and content changes only once the new line has passed.
kelBaxErrorType KelBaxAppendInvitationToContent(const kelBaxInvitationDataType &invitation, std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  const std::string line = KelBaxFormatInvitationLine(invitation);
  if (!readsBackAsItself(line, invitation))
    return kelBaxInvalidUserData;
  // The rewrite with backup leaves no newline at the end, so one is put in first: "1:a:5" plus
  // "2:b:6" becomes two lines instead of one run-together line.
  if (!content->empty() && content->back() != '\n')
    *content += '\n';
  *content += line;
  *content += '\n';
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseInvitationLine(std::string_view line, kelBaxInvitationDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  // A zero byte has no place in these text files: a field holding one would be cut short when the
  // record is written back, so the writer would refuse the very list the reader gave.
  if (line.find('\0') != std::string_view::npos)
    return kelBaxUserFileCorrupted;
  kelBaxFieldSplitter splitter(line);
  kelBaxInvitationDataType parsed;
  const auto userId = splitter.KelBaxSliceString(":");
  if (!userId || !KelBaxParseNumber(*userId, &parsed.userId))
    return kelBaxUserFileCorrupted;
  // An empty temporary password is accepted; only a missing field or one over the length limit is
  // refused.
  const auto temporaryPassword = splitter.KelBaxSliceString(":");
  if (!temporaryPassword || temporaryPassword->size() > kelBaxMaximumPasswordLength)
    return kelBaxUserFileCorrupted;
  const auto expirationTime = splitter.KelBaxSliceString(":");
  if (!expirationTime || !KelBaxParseNumber(KelBaxRemoveNewline(*expirationTime), &parsed.expirationTime))
    return kelBaxUserFileCorrupted;
  parsed.temporaryPassword = *temporaryPassword;
  *record = std::move(parsed);
  return kelBaxOk;
}

std::string KelBaxFormatInvitationLine(const kelBaxInvitationDataType &record) {
  return KelBaxFormat("%llu:%s:%llu", static_cast<unsigned long long>(record.userId), record.temporaryPassword.c_str(),
                      static_cast<unsigned long long>(record.expirationTime));
}

kelBaxErrorType KelBaxGetInvitationsFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(),
                                   configuration->invitedUsersDataFilename.c_str(), *fileName);
}

kelBaxErrorType KelBaxGetInvitationList(std::vector<kelBaxInvitationDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  return KelBaxReadRecordFile(fileName, KelBaxParseInvitationLine, list);
}

kelBaxErrorType KelBaxWriteInvitationsFile(const std::vector<kelBaxInvitationDataType> &list,
                                           const kelBaxConfigurationOptionsType *configuration) {
  return writeInvitationsFile(list, configuration, false, kelBaxKeepBackup);
}

kelBaxErrorType KelBaxWriteInvitationsFileWithoutBackup(const std::vector<kelBaxInvitationDataType> &list,
                                                        const kelBaxConfigurationOptionsType *configuration) {
  return writeInvitationsFile(list, configuration, true, kelBaxNoBackup);
}

kelBaxErrorType KelBaxAppendInvitation(const kelBaxInvitationDataType &invitation,
                                       const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // A trial on an empty string refuses a bad invitation before the transaction is opened or the
  // file is read.
  std::string probe;
  if (const kelBaxErrorType code = KelBaxAppendInvitationToContent(invitation, &probe); code != kelBaxOk)
    return code;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  // Opened before the read, so that the text read and the text staged from it belong to the same
  // transaction.
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  std::string content;
  bool missing = false;
  // Only a missing file starts empty; one that exists but cannot be read must not be replaced.
  if (const kelBaxErrorType code = KelBaxReadWholeFile(fileName, &content, &missing); code != kelBaxOk && !missing)
    return code;
  if (const kelBaxErrorType code = KelBaxAppendInvitationToContent(invitation, &content); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->invitedUsersDataFilename, std::move(content), kelBaxNoBackup);
      code != kelBaxOk)
    return code;
  return transaction.commit();
}
