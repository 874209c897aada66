// The one door through which data files change: every change of a run appears whole, or not at all.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFiles.h"
#include "kelBaxErrors.h"

// An operation that changes data files:
//
//   kelBaxStoreTransaction transaction;
//   code = transaction.open(configuration);   // the lock, then whatever a killed run left is settled
//   ... read the files with the usual readers, decide, build the new contents ...
//   code = transaction.stage(configuration->usersDataFilename, content, kelBaxKeepBackup);
//   code = transaction.stage(configuration->invitedUsersDataFilename, other, kelBaxNoBackup);
//   code = transaction.commit();              // every staged change appears, or none does
//   transaction.close();                      // before any mail is sent
//
// File names are names inside the configuration's data directory. Nothing is written before commit.
// A transaction that goes away uncommitted changes nothing and releases the lock.
class kelBaxStoreTransaction {
public:
  kelBaxStoreTransaction() = default;
  kelBaxStoreTransaction(const kelBaxStoreTransaction &) = delete;
  kelBaxStoreTransaction &operator=(const kelBaxStoreTransaction &) = delete;
  ~kelBaxStoreTransaction();

  // Takes the store lock (telling the user on standard error when it has to wait, and giving up
  // with kelBaxStoreBusy after the build-time bound), completes or undoes a commit that a killed
  // run left unfinished, and removes leftover temporary files. 1 without configuration; 2, 3 for a
  // refused data directory; 29 when the lock cannot be had; 65 on timeout.
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration);

  // The new content of fileName, written only by commit. kelBaxKeepBackup keeps the file as it stood
  // before the commit under fileName + ".backup". Staging a file again replaces the earlier stage.
  // 1 when not open; 2, 3 for a refused name.
  kelBaxErrorType stage(const std::string &fileName, std::string content, kelBaxBackupRuleType backup);

  // fileName is removed by commit (nothing happens when it does not exist).
  kelBaxErrorType stageRemoval(const std::string &fileName);

  // Makes every staged change appear at once, durable when it returns kelBaxOk; on any failure
  // (32 for the temporary files, 29 for the rest) nothing has changed. The lock stays held.
  kelBaxErrorType commit();

  // Releases the lock; uncommitted stages are dropped.
  void close() noexcept;

  bool isOpen() const noexcept;
};
