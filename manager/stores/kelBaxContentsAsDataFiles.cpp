/*
 * Turns the records of a store into the text of its data files and parses that text again before
 * handing any of it over. The builders and formatters run in turn until one reports an error; each
 * text then goes through readsBackAs with the line parser of its own kind. Only when all of them
 * agree with the records is the caller's list replaced. The result is names and contents; writing
 * them is left to the caller.
 */
#include "kelBaxContentsAsDataFiles.h"

#include <string_view>
#include <utility>

#include "kelBaxDataFileNames.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxPostgresRecords.h"
#include "kelBaxRequests.h"

namespace {

// The records of a file's content, each line through parse: how the next reader will see it.
template <class Record, class Parse>
bool readsBackAs(const std::string &content, Parse parse, const std::vector<Record> &records) {
  std::size_t index = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // The line keeps its newline, and a last line without one runs to the end: "ab\ncd" is parsed
    // as "ab\n" and then "cd".
    end = end == std::string::npos ? content.size() : end + 1;
    Record read;
    // The count is tested first, so a surplus line fails before records[index] could reach past
    // the end.
    if (index == records.size() || parse(std::string_view(content).substr(start, end - start), &read) != kelBaxOk ||
        !KelBaxSameStoredRecord(read, records[index]))
      return false;
    ++index;
    start = end;
  }
  // Missing lines fail here; empty content matches only an empty list.
  return index == records.size();
}

} // namespace

kelBaxErrorType KelBaxContentsAsDataFiles(const kelBaxConfigurationOptionsType &configuration,
                                          const kelBaxStoreContentsType &contents,
                                          std::vector<kelBaxDataFileTextType> *files, kelBaxUsersFileType usersFile) {
  if (files == nullptr)
    return kelBaxNullPointer;
  std::string users;
  std::string invitations;
  std::string requests;
  std::string emailChanges;
  std::string failedLogins;
  kelBaxErrorType answer = KelBaxBuildUsersFileContent(contents.accounts, false, &users);
  if (answer == kelBaxOk)
    answer = KelBaxBuildInvitationsFileContent(contents.invitations, true, &invitations);
  if (answer == kelBaxOk)
    answer = KelBaxBuildRequestsFileContent(contents.requests, &requests);
  if (answer == kelBaxOk)
    answer = KelBaxFormatEmailChangesFile(contents.emailChanges, &emailChanges);
  if (answer == kelBaxOk)
    answer = KelBaxFormatFailedLoginsFile(contents.failedLogins, &failedLogins);
  if (answer != kelBaxOk)
    return answer;
  // This formatter returns no error code, so the comparison below is the only check here on its
  // text.
  std::string locks = KelBaxFormatLockedUsersFile(contents.locks);

  // The users text is compared even when usersFile leaves it out of the result.
  const bool readsBack = readsBackAs(users, KelBaxParseUserLine, contents.accounts) &&
                         readsBackAs(invitations, KelBaxParseInvitationLine, contents.invitations) &&
                         readsBackAs(requests, KelBaxParseRequestLine, contents.requests) &&
                         readsBackAs(locks, KelBaxParseLockedUserLine, contents.locks) &&
                         readsBackAs(emailChanges, KelBaxParseEmailChangeLine, contents.emailChanges) &&
                         readsBackAs(failedLogins, KelBaxParseFailedLoginLine, contents.failedLogins);
  if (!readsBack)
    return kelBaxStoreCopyMismatch;

  // Every failure returns before this point, so the caller's list then keeps what it held.
  files->clear();
  if (usersFile == kelBaxUsersFileType::included)
    files->push_back({configuration.usersDataFilename, std::move(users)});
  files->push_back({configuration.invitedUsersDataFilename, std::move(invitations)});
  files->push_back({configuration.requestingUsersDataFilename, std::move(requests)});
  if (!locks.empty())
    files->push_back({configuration.lockedUsersDataFilename, std::move(locks)});
  if (!emailChanges.empty())
    files->push_back({kelBaxEmailChangesDataFilename, std::move(emailChanges)});
  if (!failedLogins.empty())
    files->push_back({kelBaxFailedLoginsDataFilename, std::move(failedLogins)});
  return kelBaxOk;
}
