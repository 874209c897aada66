// The one door through which data files change: every change of a run appears whole, or not at all.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <sys/types.h>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreLock.h"

class kelBaxAtomicFile;

// Whether a replacement keeps the file it replaces.
enum kelBaxBackupRuleType : std::uint32_t {
  kelBaxNoBackup = 0,
  // Before the replacement, the current file (when there is one) is kept whole under its name
  // followed by ".backup", replacing an older backup.
  kelBaxKeepBackup = 1,
};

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
// A transaction that goes away uncommitted changes nothing and releases the lock. One process opens
// one transaction at a time (a second one would wait for the first one's lock).
//
// How a commit is made whole. Every file is named relative to the data directory, opened without
// following a link (neither the directory nor any name in it may be one). Every new content goes to
// a temporary file of its own (written and synced); every file it replaces or removes gets a second
// name (a hard link, so the old bytes stay whatever happens). Then the journal
// kelBaxStoreJournalFileName, naming all of them with their count and a checksum, is written, synced
// and renamed into place: that rename is the commit point. From there a commit only goes forward:
// the directory is synced, the new files are renamed over their targets, the directory is synced
// again, and only then do the old ones become the backups (or go); the directory is synced and the
// journal removed. A run killed (or refused by the disk) before the commit point leaves only
// temporary files, which the next open removes; one stopped after it leaves the journal, which the
// next open (or the next reader, see kelBaxStoreReadLock) carries out to its end before anything is
// read. A journal that is not whole, or that names anything but the store's own plain files, is
// refused with 34 and left as it is.
// A new content made of pieces: texts, and stretches of files that are open, which commit copies
// without taking them through memory. The content holds a duplicate of each file's descriptor, so
// that it stays valid whatever becomes of the reader that gave it; the files keep their bytes, since
// data files are only ever replaced, never written in place.
class kelBaxStagedContent {
public:
  kelBaxStagedContent() = default;
  explicit kelBaxStagedContent(std::string text);

  void append(std::string_view text);
  void appendCopy(int descriptor, std::uint64_t offset, std::uint64_t length);
  std::uint64_t size() const noexcept { return size_; }

  // Whether every file the content copies from is as it was when its first stretch was appended
  // (same file, size and times): a writer that ignores the lock and writes in place is caught.
  bool sourcesUnchanged() const;

  // What a source looked like when it was taken.
  struct fileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };

  // The pieces in order into file (its codes).
  kelBaxErrorType writeTo(kelBaxAtomicFile &file) const;

private:
  struct piece {
    std::string text;
    // -1 for a text.
    int descriptor = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::vector<piece> pieces_;
  std::uint64_t size_ = 0;
  // The duplicates the pieces read from, each with the descriptor it duplicates.
  struct source {
    int original = -1;
    kelBaxDescriptor duplicate;
    fileIdentity identity;
  };
  std::vector<source> sources_;
  // A descriptor could not be duplicated: writeTo fails.
  bool unreadable_ = false;
};

// What the file open as descriptor is now (false when it cannot be examined), and whether two such
// are one file unchanged: data files are replaced by renaming, never written in place, so the same
// file with the same size and times holds the same bytes.
bool KelBaxIdentifyFile(int descriptor, kelBaxStagedContent::fileIdentity *identity);
bool KelBaxSameFileUnchanged(const kelBaxStagedContent::fileIdentity &one,
                             const kelBaxStagedContent::fileIdentity &other);

class kelBaxStoreTransaction {
public:
  kelBaxStoreTransaction() = default;
  kelBaxStoreTransaction(const kelBaxStoreTransaction &) = delete;
  kelBaxStoreTransaction &operator=(const kelBaxStoreTransaction &) = delete;
  ~kelBaxStoreTransaction();

  // Takes the store lock (telling the user on standard error when it has to wait, and giving up
  // with kelBaxStoreBusy after the build-time bound), completes or undoes a commit that a killed
  // run left unfinished, and removes leftover temporary files. 1 without configuration; 2, 3 for a
  // refused data directory; 29 when the lock cannot be had; 65 on timeout; 34 when a journal is
  // found that cannot be read (nothing is touched then).
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration);

  // The new content of fileName, written only by commit. kelBaxKeepBackup keeps the file as it stood
  // before the commit under fileName + ".backup". Staging a file again replaces the earlier stage.
  // 1 when not open; 2, 3 for a refused name.
  kelBaxErrorType stage(const std::string &fileName, std::string content, kelBaxBackupRuleType backup);
  kelBaxErrorType stage(const std::string &fileName, kelBaxStagedContent content, kelBaxBackupRuleType backup);

  // fileName is removed by commit (nothing happens when it does not exist).
  kelBaxErrorType stageRemoval(const std::string &fileName);

  // Makes every staged change appear at once. kelBaxOk once the commit point is passed: the change
  // is made, even when the disk then refuses a step; that step is left to the journal, which the
  // next open or reader finishes, unfinished() tells so, and the notice given to
  // KelBaxSetStoreUnfinishedNotice goes to standard error. On a failure before the commit point
  // nothing has changed: 32 for the temporary files, 29 for the rest, 34 when a file that a staged
  // content copies from was changed in place since it was read. The lock stays held.
  kelBaxErrorType commit();

  // The last commit is made but its files are not all in place yet (see commit).
  bool unfinished() const noexcept;

  // Releases the lock; uncommitted stages are dropped.
  void close() noexcept;

  bool isOpen() const noexcept;

private:
  struct change {
    std::string fileName;
    bool removal = false;
    kelBaxStagedContent content;
    kelBaxBackupRuleType backup = kelBaxNoBackup;
  };

  kelBaxStoreLock lock_;
  const kelBaxConfigurationOptionsType *configuration_ = nullptr;
  std::vector<change> changes_;
  // Backups that a commit replaced, kept open until the lock is released: the file system frees a
  // large file's blocks when its last name and descriptor go, which need not hold up the next change.
  std::vector<kelBaxDescriptor> retired_;

  // A commit of this transaction left its journal to finish.
  bool unfinished_ = false;

  kelBaxErrorType place(change staged);
};

// The answer of an operation that gives every refusal of the disk as 29, for a commit's failure code:
// 29, but 34 (a file changed in place by a writer that ignored the lock) stays what it is.
inline kelBaxErrorType KelBaxCommitFailureAnswer(kelBaxErrorType code) {
  return code == kelBaxUserFileCorrupted ? code : kelBaxCouldNotOpenFile;
}

// The text printed on standard error when a commit is made but left to the next run to finish
// (nothing is printed without one). The text must outlive the runs that use it.
void KelBaxSetStoreUnfinishedNotice(const char *text);

// A journal's whole text for its entry lines (each "name<TAB>new file<TAB>second name<TAB>0|1",
// "-" for none): the heading, then the lines, then their count and checksum, without which no
// journal is used. For the transaction and for tests that leave a journal as a run would.
std::string KelBaxSealStoreJournal(std::string_view entries);

// Whether a killed run left a commit to settle (a journal exists). Cheap: one stat.
bool KelBaxStoreNeedsSettling(const kelBaxConfigurationOptionsType *configuration);

// Settles the store: carries out the commit of a journal left behind, then removes the temporary files of killed runs.
// The caller holds the lock exclusively. kelBaxOk; 34 for a journal that cannot be read (left in place, nothing
// touched); 29 when a step fails (the journal stays for the next run).
kelBaxErrorType KelBaxSettleStore(const kelBaxConfigurationOptionsType *configuration);

// One file changed in a transaction of its own (open, stage, commit, close): the file writers use
// it. Not for a process that has a transaction open already. Codes of open (its 29, for a lock file
// that cannot be made, given as 32 like any other temporary file), stage and commit.
kelBaxErrorType KelBaxCommitDataFile(const kelBaxConfigurationOptionsType *configuration, const std::string &fileName,
                                     std::string content, kelBaxBackupRuleType backup);
