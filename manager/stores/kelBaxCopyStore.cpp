#include "kelBaxCopyStore.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "kelBaxDataFileNames.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresRecords.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTransaction.h"

namespace {

using fileNameOf = kelBaxErrorType (*)(const kelBaxConfigurationOptionsType *, std::string *);

// Whether the data file exists (false for a name that cannot be made: its reader says why).
bool exists(const kelBaxConfigurationOptionsType &configuration, fileNameOf name) {
  std::string fileName;
  struct stat status {};
  return name(&configuration, &fileName) == kelBaxOk && (lstat(fileName.c_str(), &status) == 0 || errno != ENOENT);
}

// The records of the data files; the files that do not exist hold none.
kelBaxErrorType readFiles(const kelBaxConfigurationOptionsType &configuration, kelBaxStoreContentsType *contents) {
  if (!exists(configuration, KelBaxGetUsersFileName))
    return kelBaxSystemNotConfigured;
  kelBaxErrorType answer = KelBaxGetUsers(&contents->accounts, &configuration);
  if (answer == kelBaxOk && exists(configuration, KelBaxGetInvitationsFileName))
    answer = KelBaxGetInvitationList(&contents->invitations, &configuration);
  if (answer == kelBaxOk && exists(configuration, KelBaxGetRequestsFileName))
    answer = KelBaxGetRequestList(&contents->requests, &configuration);
  if (answer == kelBaxOk)
    answer = KelBaxGetLockedUsers(&contents->locks, &configuration);
  if (answer == kelBaxOk)
    answer = KelBaxGetEmailChanges(&contents->emailChanges, &configuration);
  if (answer == kelBaxOk)
    answer = KelBaxGetFailedLogins(&contents->failedLogins, &configuration);
  return answer;
}

// Whether no data file holds a record: the file store a copy may go into.
kelBaxErrorType filesAreEmpty(const kelBaxConfigurationOptionsType &configuration, bool *empty) {
  for (const fileNameOf name :
       {KelBaxGetUsersFileName, KelBaxGetInvitationsFileName, KelBaxGetRequestsFileName, KelBaxGetLockedUsersFileName,
        KelBaxGetEmailChangesFileName, KelBaxGetFailedLoginsFileName}) {
    std::string fileName;
    if (const kelBaxErrorType answer = name(&configuration, &fileName); answer != kelBaxOk)
      return answer;
    struct stat status {};
    if (lstat(fileName.c_str(), &status) == 0 ? status.st_size > 0 || !S_ISREG(status.st_mode) : errno != ENOENT) {
      *empty = false;
      return kelBaxOk;
    }
  }
  *empty = true;
  return kelBaxOk;
}

// The records of a file's content, each line through parse: how the next reader will see it.
template <class Record, class Parse>
bool readsBackAs(const std::string &content, Parse parse, const std::vector<Record> &records) {
  std::size_t index = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    end = end == std::string::npos ? content.size() : end + 1;
    Record read;
    if (index == records.size() || parse(std::string_view(content).substr(start, end - start), &read) != kelBaxOk ||
        !KelBaxSameStoredRecord(read, records[index]))
      return false;
    ++index;
    start = end;
  }
  return index == records.size();
}

} // namespace

kelBaxErrorType KelBaxCreateStoreTables(const kelBaxConfigurationOptionsType &configuration) {
  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType answer = connection.open(configuration); answer != kelBaxOk)
    return answer;
  return KelBaxCreatePostgresSchema(connection);
}

kelBaxErrorType KelBaxCopyFilesToPostgres(const kelBaxConfigurationOptionsType &configuration,
                                          kelBaxStoreContentsType *copied) {
  // The files' lock for the whole copy: no change of the files can slip in between the read and the commit.
  kelBaxStoreTransaction files;
  if (const kelBaxErrorType answer = files.open(&configuration); answer != kelBaxOk)
    return answer;
  kelBaxStoreContentsType source;
  if (const kelBaxErrorType answer = readFiles(configuration, &source); answer != kelBaxOk)
    return answer;

  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType answer = connection.open(configuration); answer != kelBaxOk)
    return answer;
  const kelBaxErrorType answer =
      KelBaxRunPostgresTransaction(connection, kelBaxPostgresWriting, [&source](kelBaxPostgresConnection &database) {
        kelBaxErrorType step = KelBaxCheckPostgresSchema(database);
        bool empty = false;
        if (step == kelBaxOk)
          step = KelBaxPostgresStoreIsEmpty(database, &empty);
        if (step == kelBaxOk && !empty)
          step = kelBaxStoreNotEmpty;
        if (step == kelBaxOk)
          step = KelBaxWritePostgresContents(database, source);
        kelBaxStoreContentsType written;
        if (step == kelBaxOk)
          step = KelBaxReadPostgresContents(database, &written);
        if (step == kelBaxOk && !KelBaxSameStoreContents(source, written))
          step = kelBaxStoreCopyMismatch;
        return step;
      });
  if (answer == kelBaxOk && copied != nullptr)
    *copied = std::move(source);
  return answer;
}

kelBaxErrorType KelBaxCopyPostgresToFiles(const kelBaxConfigurationOptionsType &configuration,
                                          kelBaxStoreContentsType *copied) {
  kelBaxStoreTransaction files;
  if (const kelBaxErrorType answer = files.open(&configuration); answer != kelBaxOk)
    return answer;
  bool empty = false;
  if (const kelBaxErrorType answer = filesAreEmpty(configuration, &empty); answer != kelBaxOk)
    return answer;
  if (!empty)
    return kelBaxStoreNotEmpty;

  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType answer = connection.open(configuration); answer != kelBaxOk)
    return answer;
  kelBaxStoreContentsType source;
  if (const kelBaxErrorType answer =
          KelBaxRunPostgresTransaction(connection, kelBaxPostgresReading,
                                       [&source](kelBaxPostgresConnection &database) {
                                         const kelBaxErrorType step = KelBaxCheckPostgresSchema(database);
                                         return step == kelBaxOk ? KelBaxReadPostgresContents(database, &source) : step;
                                       });
      answer != kelBaxOk)
    return answer;

  // Each file as its own writers lay it out.
  std::string users;
  std::string invitations;
  std::string requests;
  std::string emailChanges;
  std::string failedLogins;
  kelBaxErrorType answer = KelBaxBuildUsersFileContent(source.accounts, false, &users);
  if (answer == kelBaxOk)
    answer = KelBaxBuildInvitationsFileContent(source.invitations, true, &invitations);
  if (answer == kelBaxOk)
    answer = KelBaxBuildRequestsFileContent(source.requests, &requests);
  if (answer == kelBaxOk)
    answer = KelBaxFormatEmailChangesFile(source.emailChanges, &emailChanges);
  if (answer == kelBaxOk)
    answer = KelBaxFormatFailedLoginsFile(source.failedLogins, &failedLogins);
  if (answer != kelBaxOk)
    return answer;
  const std::string locks = KelBaxFormatLockedUsersFile(source.locks);

  const bool readsBack = readsBackAs(users, KelBaxParseUserLine, source.accounts) &&
                         readsBackAs(invitations, KelBaxParseInvitationLine, source.invitations) &&
                         readsBackAs(requests, KelBaxParseRequestLine, source.requests) &&
                         readsBackAs(locks, KelBaxParseLockedUserLine, source.locks) &&
                         readsBackAs(emailChanges, KelBaxParseEmailChangeLine, source.emailChanges) &&
                         readsBackAs(failedLogins, KelBaxParseFailedLoginLine, source.failedLogins);
  if (!readsBack)
    return kelBaxStoreCopyMismatch;

  // The users, invitations and requests files always exist in a configured system; the others
  // only while they hold something.
  answer = files.stage(configuration.usersDataFilename, std::move(users), kelBaxNoBackup);
  if (answer == kelBaxOk)
    answer = files.stage(configuration.invitedUsersDataFilename, std::move(invitations), kelBaxNoBackup);
  if (answer == kelBaxOk)
    answer = files.stage(configuration.requestingUsersDataFilename, std::move(requests), kelBaxNoBackup);
  if (answer == kelBaxOk && !locks.empty())
    answer = files.stage(configuration.lockedUsersDataFilename, locks, kelBaxNoBackup);
  if (answer == kelBaxOk && !emailChanges.empty())
    answer = files.stage(kelBaxEmailChangesDataFilename, std::move(emailChanges), kelBaxNoBackup);
  if (answer == kelBaxOk && !failedLogins.empty())
    answer = files.stage(kelBaxFailedLoginsDataFilename, std::move(failedLogins), kelBaxNoBackup);
  if (answer == kelBaxOk)
    answer = files.commit();
  if (answer == kelBaxOk && copied != nullptr)
    *copied = std::move(source);
  return answer;
}
