/*
 * Follows changes to the store from open through stage to commit, and checks after each outcome
 * what is left in the data directory. Staging leaves the data files alone; commit makes the whole
 * set appear or, when refused, none of it. A journal records a commit that was under way, and the
 * next transaction or reader to open the store carries it out before going on. Several tests
 * therefore build the remains of a killed run by hand, while others tamper with the journal, the
 * source file or the directory and expect a refusal that leaves the data as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "kelBaxBuildSettings.h"
#include "kelBaxDescriptor.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxStoreTestSupport.h"
#include "kelBaxStoreTransaction.h"

namespace {

using kelBaxStoreTransactionTest = kelBaxDataDirectoryTest;

// Three generations show the backup rule: "older users" is lost, "old users" moves to the backup
// and "new users" takes its place.
TEST_F(kelBaxStoreTransactionTest, CommitMakesEveryStagedChangeAppearAndKeepsTheBackup) {
  writeFile("users", "old users");
  writeFile("users.backup", "older users");
  writeFile("invited.users", "old invitations");
  writeFile("requesting.users", "old requests");
  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  EXPECT_TRUE(transaction.isOpen());
  ASSERT_EQ(transaction.stage("users", "first stage", kelBaxKeepBackup), kelBaxOk);
  ASSERT_EQ(transaction.stage("users", "new users", kelBaxKeepBackup), kelBaxOk) << "a second stage replaces";
  ASSERT_EQ(transaction.stage("invited.users", "new invitations", kelBaxNoBackup), kelBaxOk);
  ASSERT_EQ(transaction.stageRemoval("requesting.users"), kelBaxOk);
  // Removing a file that does not exist is no error, so a caller need not look first.
  ASSERT_EQ(transaction.stageRemoval("never.there"), kelBaxOk);
  EXPECT_EQ(readFile("users"), "old users") << "nothing is written before the commit";
  ASSERT_EQ(transaction.commit(), kelBaxOk);
  transaction.close();
  EXPECT_FALSE(transaction.isOpen());

  EXPECT_EQ(readFile("users"), "new users");
  EXPECT_EQ(readFile("users.backup"), "old users");
  EXPECT_EQ(readFile("invited.users"), "new invitations");
  EXPECT_FALSE(exists("requesting.users"));
  // The lock file exists at this point, but entries() leaves it out, here and in the other tests.
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup", "invited.users"}));
  for (const char *name : {"users", "users.backup", "invited.users"})
    EXPECT_EQ(modeOf(name), 0600) << name;
}

// Leaving the scope without a commit must drop the staged content, leave no temporary file and
// release the lock. The second open would otherwise wait for its time limit and report a busy
// store.
TEST_F(kelBaxStoreTransactionTest, UncommittedTransactionChangesNothingAndLetsGo) {
  writeFile("users", "old users");
  {
    kelBaxStoreTransaction transaction;
    ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
    ASSERT_EQ(transaction.stage("users", "new users", kelBaxKeepBackup), kelBaxOk);
  }
  EXPECT_EQ(readFile("users"), "old users");
  EXPECT_EQ(entries(), std::set<std::string>{"users"});
  kelBaxStoreTransaction next;
  EXPECT_EQ(next.open(&configuration_), kelBaxOk) << "the lock was released";
}

// Before a successful open, stage and commit answer with kelBaxNullPointer. Neither those calls
// nor the failed open spoil the object, which is then opened and used.
TEST_F(kelBaxStoreTransactionTest, RefusalsBeforeAnythingIsWritten) {
  kelBaxStoreTransaction transaction;
  EXPECT_EQ(transaction.stage("users", "x", kelBaxNoBackup), kelBaxNullPointer);
  EXPECT_EQ(transaction.commit(), kelBaxNullPointer);
  EXPECT_EQ(transaction.open(nullptr), kelBaxNullPointer);
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  // A refused name does not end the transaction: the stages below still succeed on it.
  EXPECT_EQ(transaction.stage("bad:name", "x", kelBaxNoBackup), kelBaxInvalidFileName);
  // A name that holds a directory cannot be replaced: refused before the commit point.
  std::filesystem::create_directory(path("users.backup"));
  writeFile("users", "old users");
  // This change is sound and staged first. Its absence after the refused commit shows that all
  // targets are checked before the first one is replaced.
  ASSERT_EQ(transaction.stage("invited.users", "new invitations", kelBaxNoBackup), kelBaxOk);
  // Keeping a backup needs the name users.backup, which a directory occupies, so this stage
  // succeeds and the commit is what fails.
  ASSERT_EQ(transaction.stage("users", "new users", kelBaxKeepBackup), kelBaxOk);
  EXPECT_EQ(transaction.commit(), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users"), "old users");
  EXPECT_FALSE(exists("invited.users"));
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup"}));
}

// What a run killed after its commit point leaves: the journal, the new files not yet renamed, the
// second names of the old ones. The next open carries it out; every temporary name of a killed run
// goes.
TEST_F(kelBaxStoreTransactionTest, OpenCompletesWhatAKilledRunLeft) {
  // First entry: its new file is already renamed into place, so the temporary file named in the
  // journal is gone. What remains is to turn the second name of the old content into the backup.
  writeFile("users", "users already replaced");
  writeFile("kelBaxPreviousFile.0", "old users");
  writeFile("kelBaxInvitedUsersFile.AbC123", "new invitations");
  writeFile("invited.users", "old invitations");
  // Second entry: nothing is renamed yet, and the hard link gives the old content its second name.
  // With no backup wanted, that name must simply vanish.
  ASSERT_EQ(link(path("invited.users").c_str(), path("kelBaxPreviousFile.1").c_str()), 0);
  writeFile("requesting.users", "requests to remove");
  ASSERT_EQ(link(path("requesting.users").c_str(), path("kelBaxPreviousFile.2").c_str()), 0);
  // No journal entry names this file, yet open clears it away as well.
  writeFile("kelBaxUserDataFile.Zz9876", "an abandoned temporary file");
  // An entry has four fields divided by tabs: the data file, its new content or "-" for a removal,
  // the second name of the old content or "-" for none, and 1 when that is to become the backup.
  writeFile(kelBaxStoreJournalFileName,
            KelBaxSealStoreJournal("users\tkelBaxUserDataFile.gone00\tkelBaxPreviousFile.0\t1\n"
                                   "invited.users\tkelBaxInvitedUsersFile.AbC123\tkelBaxPreviousFile.1\t0\n"
                                   "requesting.users\t-\tkelBaxPreviousFile.2\t0\n"));
  EXPECT_TRUE(KelBaxStoreNeedsSettling(&configuration_));
  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  EXPECT_FALSE(KelBaxStoreNeedsSettling(&configuration_));
  EXPECT_EQ(readFile("users"), "users already replaced");
  EXPECT_EQ(readFile("users.backup"), "old users");
  EXPECT_EQ(readFile("invited.users"), "new invitations");
  EXPECT_FALSE(exists("requesting.users"));
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup", "invited.users"}));
}

// A damaged or foreign journal must stop transactions and readers alike, and stay on disk
// unchanged.
TEST_F(kelBaxStoreTransactionTest, JournalThatCannotBeReadIsLeftAloneAndRefused) {
  writeFile("users", "users");
  writeFile("kelBaxUserDataFile.Zz9876", "a temporary file");
  const std::string whole = KelBaxSealStoreJournal("users\tkelBaxUserDataFile.Ab0000\t-\t1\n"
                                                   "invited.users\t-\tkelBaxPreviousFile.1\t0\n");
  std::string flipped = whole;
  flipped[flipped.find("\t1\n")] = '0';
  std::string shortened = whole;
  // Cuts out the second entry whole and keeps the closing line, so the remaining entry is well
  // formed but no longer agrees with that line.
  shortened.erase(shortened.find("invited.users"), shortened.find("end ") - shortened.find("invited.users"));
  // A journal from before entry counts and checksums, however well its names look.
  const std::string unsealed = "kelBaxStoreJournal 1\nforward\nusers\tkelBaxUserDataFile.Ab0000\t-\t0\nend\n";
  // The texts fall into two groups. Some have a seal that is absent, cut short or no longer
  // matching. The others are sealed correctly and must be refused for their content: no entries, a
  // path in place of a plain name, a name that is not the store's own temporary one, or a field
  // too many.
  for (const std::string &journal :
       {std::string("kelBaxStoreJournal 2\nusers\tx\n"), whole.substr(0, whole.size() - 1), flipped, shortened,
        unsealed, KelBaxSealStoreJournal(""), KelBaxSealStoreJournal("../users\tkelBaxUserDataFile.Ab0000\t-\t0\n"),
        KelBaxSealStoreJournal("users\tsub/kelBaxUserDataFile.Ab0000\t-\t0\n"),
        KelBaxSealStoreJournal("users\tkelBaxUserDataFile.Ab0000\t..\t0\n"),
        KelBaxSealStoreJournal(".\tkelBaxUserDataFile.Ab0000\t-\t0\n"),
        // Only the store's own temporary names may be renamed away or removed.
        KelBaxSealStoreJournal("invited.users\tusers\t-\t0\n"), KelBaxSealStoreJournal("invited.users\t-\tusers\t0\n"),
        KelBaxSealStoreJournal("users\tkelBaxUserDataFile.Ab0000\t-\t0\textra\n")}) {
    writeFile(kelBaxStoreJournalFileName, journal);
    kelBaxStoreTransaction transaction;
    EXPECT_EQ(transaction.open(&configuration_), kelBaxUserFileCorrupted);
    EXPECT_FALSE(transaction.isOpen());
    const kelBaxStoreReadLock reader(&configuration_);
    EXPECT_EQ(reader.code(), kelBaxUserFileCorrupted);
    EXPECT_EQ(readFile(kelBaxStoreJournalFileName), journal);
    // An open that succeeds removes leftover temporary files. Here they have to stay, as the
    // unreadable journal may still refer to them.
    EXPECT_TRUE(exists("kelBaxUserDataFile.Zz9876"));
  }
}

// A link in the journal's place is not followed, however well formed the journal it leads to.
TEST_F(kelBaxStoreTransactionTest, JournalThatIsALinkIsRefused) {
  // Following the link would find a valid journal and put "new users" in place, so the unchanged
  // file proves that it was not followed.
  writeFile("users", "old users");
  writeFile("kelBaxUserDataFile.Ab0000", "new users");
  const std::string elsewhere = directory().string() + ".journal";
  {
    std::ofstream out(elsewhere, std::ios::binary);
    out << KelBaxSealStoreJournal("users\tkelBaxUserDataFile.Ab0000\t-\t0\n");
  }
  ASSERT_EQ(symlink(elsewhere.c_str(), path(kelBaxStoreJournalFileName).c_str()), 0);
  kelBaxStoreTransaction transaction;
  EXPECT_EQ(transaction.open(&configuration_), kelBaxUserFileCorrupted);
  EXPECT_EQ(readFile("users"), "old users");
  EXPECT_TRUE(std::filesystem::is_symlink(path(kelBaxStoreJournalFileName)));
  // The target lies beside the scratch directory, not in it, so the test removes it itself.
  unlink(elsewhere.c_str());
}

// The journal is carried out while the reader is being constructed, so whatever is read under it
// is already the new content.
TEST_F(kelBaxStoreTransactionTest, ReaderSettlesAJournalAndReadsInsideAChangeWithoutWaiting) {
  writeFile("users", "0:a::1:A:a@x");
  writeFile("kelBaxUserDataFile.Ab0000", "1:b::2:B:b@x");
  writeFile(kelBaxStoreJournalFileName, KelBaxSealStoreJournal("users\tkelBaxUserDataFile.Ab0000\t-\t0\n"));
  {
    const kelBaxStoreReadLock reader(&configuration_);
    ASSERT_EQ(reader.code(), kelBaxOk);
    EXPECT_EQ(readFile("users"), "1:b::2:B:b@x");
    EXPECT_FALSE(exists(kelBaxStoreJournalFileName));
  }
  // The first reader has ended by now. Its shared lock would otherwise hold up this exclusive one.
  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  // The same run already holds the exclusive lock. A reader that asked for a lock of its own would
  // wait for the transaction around it, so it has to succeed without one.
  const kelBaxStoreReadLock inside(&configuration_);
  EXPECT_EQ(inside.code(), kelBaxOk);
}

// A content that copies from the file it read: a writer that ignored the lock and changed that file
// in place since (longer, or the same size with other bytes) has the commit refused, nothing written.
TEST_F(kelBaxStoreTransactionTest, SourceChangedInPlaceSinceItWasReadIsRefused) {
  struct inPlaceChange {
    const char *name;
    std::string change;
  };
  // The original line is 13 bytes long. The first writer leaves 26 bytes, which the size gives
  // away; the second leaves 13 again, so the size alone would miss it.
  for (const inPlaceChange &writer : {inPlaceChange{"appended", "0:a::1:A:a@x\n1:z::1:Z:z@x\n"},
                                      inPlaceChange{"rewritten, same size", "0:b::1:B:b@x\n"}}) {
    writeFile("users", "0:a::1:A:a@x\n");
    // Written a while ago: the clock the kernel stamps files with moves in steps of milliseconds, and
    // a write of the same size within one step would leave every time as it was.
    const timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("users").c_str(), past, 0), 0);
    writeFile("invited.users", "old invitations");
    kelBaxStoreTransaction transaction;
    ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
    const kelBaxDescriptor read(::open(path("users").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(read.valid());
    kelBaxStagedContent content;
    // Takes the 13 bytes from offset 0, the whole file as it was read, and the appended text
    // follows them.
    content.appendCopy(read.get(), 0, 13);
    content.append("2:c::1:C:c@x\n");
    ASSERT_EQ(transaction.stage("users", std::move(content), kelBaxKeepBackup), kelBaxOk);
    // Has nothing wrong with it, and shows that one changed source stops the other files' changes
    // too.
    ASSERT_EQ(transaction.stage("invited.users", "new invitations", kelBaxNoBackup), kelBaxOk);
    // Written in place, as a writer that ignores the lock would: same inode, possibly the same size.
    {
      // Opening for both reading and writing keeps the content and starts at offset 0. Plain
      // output would truncate the file first.
      std::ofstream inPlace(path("users"), std::ios::in | std::ios::out | std::ios::binary);
      inPlace << writer.change;
    }
    EXPECT_EQ(transaction.commit(), kelBaxUserFileCorrupted) << writer.name;
    // The other writer's bytes survive: the refused commit neither overwrites them nor restores
    // what was read.
    EXPECT_EQ(readFile("users"), writer.change) << writer.name;
    EXPECT_EQ(readFile("invited.users"), "old invitations") << writer.name;
    EXPECT_EQ(entries(), (std::set<std::string>{"users", "invited.users"})) << writer.name;
  }
}

// Counterpart of the refusal above: with the source untouched, the copied 13 bytes and the
// appended line form the new file, and the backup holds the original line alone.
TEST_F(kelBaxStoreTransactionTest, UnchangedSourceIsCopied) {
  writeFile("users", "0:a::1:A:a@x\n");
  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  const kelBaxDescriptor read(::open(path("users").c_str(), O_RDONLY | O_CLOEXEC));
  kelBaxStagedContent content;
  content.appendCopy(read.get(), 0, 13);
  content.append("1:b::1:B:b@x\n");
  ASSERT_EQ(transaction.stage("users", std::move(content), kelBaxKeepBackup), kelBaxOk);
  ASSERT_EQ(transaction.commit(), kelBaxOk);
  EXPECT_FALSE(transaction.unfinished());
  EXPECT_EQ(readFile("users"), "0:a::1:A:a@x\n1:b::1:B:b@x\n");
  EXPECT_EQ(readFile("users.backup"), "0:a::1:A:a@x\n");
}

// Only plain names of the data directory, and none of the store's own, can be staged.
TEST_F(kelBaxStoreTransactionTest, NamesThatAreNotPlainDataFilesAreRefused) {
  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  // Covers names that lead out of the directory or into another, the directory itself, a tab,
  // which would split a journal entry, and the names the store uses for its journal, lock and
  // temporary files.
  for (const char *name : {"sub/users", "../users", ".", "..", "tab\tname", kelBaxStoreJournalFileName,
                           kelBaxStoreLockFileName, "kelBaxPreviousFile.0", "kelBaxUserDataFile.Ab0000"}) {
    EXPECT_NE(transaction.stage(name, "x", kelBaxNoBackup), kelBaxOk) << name;
    EXPECT_NE(transaction.stageRemoval(name), kelBaxOk) << name;
  }
  // The refused names left nothing staged, and a commit of nothing succeeds without creating a
  // file.
  EXPECT_EQ(transaction.commit(), kelBaxOk);
  EXPECT_EQ(entries(), std::set<std::string>{});
}

// The data directory is opened without following a link: a link in its place is refused whole.
TEST_F(kelBaxStoreTransactionTest, DataDirectoryThatIsALinkIsNotWrittenThrough) {
  writeFile("users", "old users");
  kelBaxConfigurationOptionsType linked = configuration_;
  const std::string link = directory().string() + ".link";
  ASSERT_EQ(symlink(directory().c_str(), link.c_str()), 0);
  // A trailing slash normally makes the system follow a link, so the refusal has to hold for this
  // form of the path as well.
  linked.dataDirectory = link + "/";
  {
    kelBaxStoreTransaction transaction;
    EXPECT_EQ(transaction.open(&linked), kelBaxCouldNotOpenFile);
  }
  unlink(link.c_str());
  EXPECT_EQ(readFile("users"), "old users");
}

// The lock is held by another object in the same process, and the transaction must wait for it
// like any other run, then give up with kelBaxStoreBusy.
TEST_F(kelBaxStoreTransactionTest, WaitEndsWith65AfterTheBound) {
  kelBaxStoreLock held;
  ASSERT_EQ(held.acquire(&configuration_), kelBaxOk);
  // One second keeps the test short; the wait really takes place.
  setenv("KEL_BAX_STORE_LOCK_TIMEOUT", "1", 1);
  EXPECT_EQ(KelBaxGetStoreLockTimeoutSeconds(), 1u);
  kelBaxStoreTransaction transaction;
  EXPECT_EQ(transaction.open(&configuration_), kelBaxStoreBusy);
  EXPECT_FALSE(transaction.isOpen());
  // Zero is not accepted as "do not wait": the built-in bound applies instead.
  setenv("KEL_BAX_STORE_LOCK_TIMEOUT", "0", 1);
  EXPECT_EQ(KelBaxGetStoreLockTimeoutSeconds(), kelBaxStoreLockTimeoutSeconds) << "a bound out of range is ignored";
  // The environment belongs to the whole process, so a value left here would shorten the waits of
  // later tests.
  unsetenv("KEL_BAX_STORE_LOCK_TIMEOUT");
}

} // namespace
