/*
 * Moves all records between the data files and PostgreSQL, in either direction, by way of one
 * kelBaxStoreContentsType held in memory. Both directions open the file store's transaction first
 * and keep it until they return, read the whole source, and write only into a target found empty.
 * The written form is compared with the source before the commit, by reading the rows back in one
 * direction and by parsing the file texts in the other. The first code other than kelBaxOk ends
 * the work and is what the caller gets.
 */
#include "kelBaxCopyStore.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "kelBaxContentsAsDataFiles.h"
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
  // Only ENOENT counts as absent. With another error, such as EACCES, the file is taken to exist,
  // so that its reader runs and reports the trouble instead of the copy silently missing records.
  // As lstat does not follow links, a dangling symbolic link exists too.
  return name(&configuration, &fileName) == kelBaxOk && (lstat(fileName.c_str(), &status) == 0 || errno != ENOENT);
}

// The records of the data files; the files that do not exist hold none.
kelBaxErrorType readFiles(const kelBaxConfigurationOptionsType &configuration, kelBaxStoreContentsType *contents) {
  if (!exists(configuration, KelBaxGetUsersFileName))
    return kelBaxSystemNotConfigured;
  kelBaxErrorType answer = KelBaxGetUsers(&contents->accounts, &configuration);
  // A missing invitations or requests file leaves its list empty and is no error; only the users
  // file is required.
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
    // An absent file or a regular file of 0 bytes is accepted. One byte is enough to refuse, as is
    // a directory, a symbolic link or an lstat error other than ENOENT: what cannot be examined is
    // not taken for empty.
    if (lstat(fileName.c_str(), &status) == 0 ? status.st_size > 0 || !S_ISREG(status.st_mode) : errno != ENOENT) {
      *empty = false;
      return kelBaxOk;
    }
  }
  *empty = true;
  return kelBaxOk;
}

// Every record of the PostgreSQL store but its password reset links, from one snapshot.
kelBaxErrorType readPostgres(const kelBaxConfigurationOptionsType &configuration, kelBaxStoreContentsType *contents) {
  if (contents == nullptr)
    return kelBaxNullPointer;
  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType answer = connection.open(configuration); answer != kelBaxOk)
    return answer;
  return KelBaxRunPostgresTransaction(connection, kelBaxPostgresReading,
                                      [contents](kelBaxPostgresConnection &database) {
                                        // The schema check and the reading share one transaction,
                                        // and no record is read from tables that failed the check.
                                        const kelBaxErrorType step = KelBaxCheckPostgresSchema(database);
                                        return step == kelBaxOk ? KelBaxReadPostgresContents(database, contents) : step;
                                      });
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
  // The code the lambda returns decides the transaction: anything but kelBaxOk from a step leaves
  // the database without the copy.
  const kelBaxErrorType answer =
      KelBaxRunPostgresTransaction(connection, kelBaxPostgresWriting, [&source](kelBaxPostgresConnection &database) {
        // Each step runs only while step is still kelBaxOk, so the first failure is the one
        // returned and no later step overwrites it.
        kelBaxErrorType step = KelBaxCheckPostgresSchema(database);
        bool empty = false;
        // Emptiness is tested in the transaction that also writes, not in an earlier one.
        if (step == kelBaxOk)
          step = KelBaxPostgresStoreIsEmpty(database, &empty);
        if (step == kelBaxOk && !empty)
          step = kelBaxStoreNotEmpty;
        if (step == kelBaxOk)
          step = KelBaxWritePostgresContents(database, source);
        // Starts empty, so the comparison sees only what the database gives back.
        kelBaxStoreContentsType written;
        if (step == kelBaxOk)
          step = KelBaxReadPostgresContents(database, &written);
        if (step == kelBaxOk && !KelBaxSameStoreContents(source, written))
          step = kelBaxStoreCopyMismatch;
        return step;
      });
  // source may be moved from only now, since the lambda refers to it until the transaction has
  // ended. copied may be null, and is left alone on failure.
  if (answer == kelBaxOk && copied != nullptr)
    *copied = std::move(source);
  return answer;
}

kelBaxErrorType KelBaxCopyPostgresToFiles(const kelBaxConfigurationOptionsType &configuration,
                                          kelBaxStoreContentsType *copied) {
  // Opened before the emptiness test, so that the test, the staging and the commit all happen
  // under one hold of the files' lock.
  kelBaxStoreTransaction files;
  if (const kelBaxErrorType answer = files.open(&configuration); answer != kelBaxOk)
    return answer;
  bool empty = false;
  if (const kelBaxErrorType answer = filesAreEmpty(configuration, &empty); answer != kelBaxOk)
    return answer;
  if (!empty)
    return kelBaxStoreNotEmpty;

  kelBaxStoreContentsType source;
  if (const kelBaxErrorType answer = readPostgres(configuration, &source); answer != kelBaxOk)
    return answer;

  std::vector<kelBaxDataFileTextType> texts;
  // On failure texts stays empty, so the loop below does nothing and the code passes through to
  // the return.
  kelBaxErrorType answer = KelBaxContentsAsDataFiles(configuration, source, &texts);
  // After one failed stage the remaining texts are skipped and the commit is not reached, so a
  // partial set of files is never committed.
  for (kelBaxDataFileTextType &text : texts)
    if (answer == kelBaxOk)
      answer = files.stage(text.name, std::move(text.content), kelBaxNoBackup);
  if (answer == kelBaxOk)
    answer = files.commit();
  if (answer == kelBaxOk && copied != nullptr)
    *copied = std::move(source);
  return answer;
}
