/*
 * Turns the lists an operation holds in memory into the text of their data files and stages that
 * text in the caller's transaction. Where formatting can fail, it comes first and its code is
 * returned before anything is staged. Nothing is committed here: the caller stages what belongs
 * together and then commits once, so related files change together.
 */
#include "kelBaxStagedDataFiles.h"

#include <string>

kelBaxErrorType KelBaxStageUsersFile(kelBaxStoreTransaction &transaction, const kelBaxUsersFileRewrite &users,
                                     const kelBaxConfigurationOptionsType &configuration) {
  kelBaxStagedContent content;
  // false leaves the last line without a newline; the invitations below are built with true and
  // end in one.
  if (const kelBaxErrorType code = users.content(false, &content); code != kelBaxOk)
    return code;
  // The one file here that keeps a backup.
  return transaction.stage(configuration.usersDataFilename, std::move(content), kelBaxKeepBackup);
}

// invitations must be the whole list, not just the changed entries, because the file's entire text
// is built from it.
kelBaxErrorType KelBaxStageInvitations(kelBaxStoreTransaction &transaction,
                                       const kelBaxConfigurationOptionsType &configuration,
                                       const std::vector<kelBaxInvitationDataType> &invitations) {
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildInvitationsFileContent(invitations, true, &content); code != kelBaxOk)
    return code;
  return transaction.stage(configuration.invitedUsersDataFilename, std::move(content), kelBaxNoBackup);
}

kelBaxErrorType KelBaxStageRequests(kelBaxStoreTransaction &transaction,
                                    const kelBaxConfigurationOptionsType &configuration,
                                    const std::vector<kelBaxRequestDataType> &requests) {
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildRequestsFileContent(requests, &content); code != kelBaxOk)
    return code;
  return transaction.stage(configuration.requestingUsersDataFilename, std::move(content), kelBaxNoBackup);
}

// Takes no configuration, as this file's name is a constant and not an option.
kelBaxErrorType KelBaxStageEmailChanges(kelBaxStoreTransaction &transaction,
                                        const std::vector<kelBaxEmailChangeDataType> &changes) {
  std::string content;
  if (const kelBaxErrorType code = KelBaxFormatEmailChangesFile(changes, &content); code != kelBaxOk)
    return code;
  return transaction.stage(kelBaxEmailChangesDataFilename, std::move(content), kelBaxNoBackup);
}

// The formatter returns the text itself and no code, so the stage's code is the only one to pass
// on.
kelBaxErrorType KelBaxStageLockedUsers(kelBaxStoreTransaction &transaction,
                                       const kelBaxConfigurationOptionsType &configuration,
                                       const std::vector<kelBaxLockedUserDataType> &locked) {
  return transaction.stage(configuration.lockedUsersDataFilename, KelBaxFormatLockedUsersFile(locked), kelBaxNoBackup);
}
