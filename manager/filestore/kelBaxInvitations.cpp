#include "kelBaxInvitations.h"

#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"
#include "kelBaxRecordLayout.h"
#include "kelBaxStoreTransaction.h"

namespace {

using invitation = kelBaxInvitationDataType;

constexpr kelBaxRecordLayoutType<invitation, 3> invitationLine{
    .fileNameOf = KelBaxGetInvitationsFileName,
    .missingFile = kelBaxMissingFileFails,
    .lineEnd = kelBaxNewlineEndsLastField,
    .refusesZeroByte = true,
    .fields = {{{.number = &invitation::userId},
                {.text = &invitation::temporaryPassword, .maximumLength = kelBaxMaximumPasswordLength},
                {.number = &invitation::expirationTime}}}};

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
  return KelBaxBuildRecordFileContent<invitationLine>(list, newlineAfterLast, content);
}

kelBaxErrorType KelBaxAppendInvitationToContent(const kelBaxInvitationDataType &invitation, std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  const std::string line = KelBaxFormatInvitationLine(invitation);
  // A temporary password that would not read back (too long, or holding ":" or a newline) would
  // spoil the whole file.
  if (!KelBaxRecordLineReadsBack<invitationLine>(line, invitation))
    return kelBaxInvalidUserData;
  if (!content->empty() && content->back() != '\n')
    *content += '\n';
  *content += line;
  *content += '\n';
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseInvitationLine(std::string_view line, kelBaxInvitationDataType *record) {
  return KelBaxParseRecordLine<invitationLine>(line, record);
}

std::string KelBaxFormatInvitationLine(const kelBaxInvitationDataType &record) {
  return KelBaxFormatRecordLine<invitationLine>(record);
}

kelBaxErrorType KelBaxGetInvitationsFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName) {
  return KelBaxGetDataFileName(configuration, &kelBaxConfigurationOptionsType::invitedUsersDataFilename, fileName);
}

kelBaxErrorType KelBaxGetInvitationList(std::vector<kelBaxInvitationDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxReadRecordList<invitationLine>(configuration, list);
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
  std::string probe;
  if (const kelBaxErrorType code = KelBaxAppendInvitationToContent(invitation, &probe); code != kelBaxOk)
    return code;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(configuration, &fileName); code != kelBaxOk)
    return code;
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
