/*
 * Exercises a snapshot that records the bytes of one file and puts them back later. The usual path
 * is to take it, change the data directory, call restore and look at content, mode and directory
 * entries. What restore does depends on the state that take left: present rewrites the bytes if
 * they differ, absent removes the file, unknown touches nothing. An absent file and an unreadable
 * one give the same error code, so state() is what tells them apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "kelBaxFileSnapshot.h"
#include "kelBaxStoreTestSupport.h"

namespace {

// A name template in the style of mkstemp, where the six final X are filled in to make a unique
// name.
constexpr const char pattern[] = "snapshot.XXXXXX";
// Bytes a text rewrite could lose: no final newline, a carriage return, ISO-8859-1 letters.
const std::string original = "0:admin:x:1:Admin:a@b.c\r\n1:j\xF6rg:y:4:J\xF6rg \xE4\xFC:j@b.c";

class kelBaxFileSnapshotTest : public kelBaxDataDirectoryTest {
protected:
  kelBaxErrorType take(kelBaxFileSnapshot &snapshot, const std::string &name = "data") const {
    return snapshot.take(configuration_.dataDirectory, name, pattern);
  }

  // A new file renamed over the old name brings its own inode, so this shows a rewrite that equal
  // bytes would hide.
  ino_t inodeOf(const std::string &name) const {
    struct stat status {};
    EXPECT_EQ(stat(path(name).c_str(), &status), 0) << name;
    return status.st_ino;
  }
};

TEST_F(kelBaxFileSnapshotTest, PresentFileIsRecordedByteForByte) {
  writeFile("data", original);
  kelBaxFileSnapshot snapshot;
  EXPECT_EQ(take(snapshot), kelBaxOk);
  EXPECT_EQ(snapshot.state(), kelBaxFileSnapshot::present);
  EXPECT_EQ(snapshot.content(), original);
}

TEST_F(kelBaxFileSnapshotTest, EmptyFileIsPresent) {
  writeFile("data", "");
  kelBaxFileSnapshot snapshot;
  EXPECT_EQ(take(snapshot), kelBaxOk);
  EXPECT_EQ(snapshot.state(), kelBaxFileSnapshot::present);
  // The content has to differ from the record, or restore would have nothing to undo.
  writeFile("data", "1:2:x:0\n");
  snapshot.restore();
  EXPECT_TRUE(exists("data")) << "an empty file is not an absent one";
  EXPECT_EQ(readFile("data"), "");
}

TEST_F(kelBaxFileSnapshotTest, AbsentFileIsRecordedAsAbsent) {
  kelBaxFileSnapshot snapshot;
  EXPECT_EQ(take(snapshot), kelBaxCouldNotOpenFile);
  EXPECT_EQ(snapshot.state(), kelBaxFileSnapshot::absent);
  EXPECT_EQ(snapshot.content(), "");
}

TEST_F(kelBaxFileSnapshotTest, RestoreAfterChangePutsTheBytesBack) {
  writeFile("data", original);
  kelBaxFileSnapshot snapshot;
  ASSERT_EQ(take(snapshot), kelBaxOk);
  writeFile("data", "0:admin:x:1:Admin:a@b.c\n");
  snapshot.restore();
  EXPECT_EQ(readFile("data"), original);
  // A file that restore writes is open to its owner alone.
  EXPECT_EQ(modeOf("data"), 0600);
  EXPECT_EQ(entries(), std::set<std::string>{"data"}) << "no temporary file is left behind";
}

TEST_F(kelBaxFileSnapshotTest, RestoreAfterRemovalRecreatesTheFile) {
  writeFile("data", original);
  kelBaxFileSnapshot snapshot;
  ASSERT_EQ(take(snapshot), kelBaxOk);
  std::filesystem::remove(path("data"));
  snapshot.restore();
  EXPECT_EQ(readFile("data"), original);
  EXPECT_EQ(modeOf("data"), 0600);
  EXPECT_EQ(entries(), std::set<std::string>{"data"});
}

TEST_F(kelBaxFileSnapshotTest, FileThatWasAbsentIsRemovedAgain) {
  kelBaxFileSnapshot snapshot;
  // This returns kelBaxCouldNotOpenFile, yet the snapshot is still of use: the absent state is
  // what lets restore remove the file created later.
  take(snapshot);
  ASSERT_EQ(snapshot.state(), kelBaxFileSnapshot::absent);
  writeFile("data", "created later\n");
  snapshot.restore();
  EXPECT_FALSE(exists("data"));
  EXPECT_TRUE(entries().empty());
}

TEST_F(kelBaxFileSnapshotTest, UnchangedFileIsLeftAlone) {
  writeFile("data", original);
  // Differs from the 0600 that a rewrite leaves, so a needless rewrite would show in the mode as
  // well.
  ASSERT_EQ(chmod(path("data").c_str(), 0640), 0);
  const ino_t before = inodeOf("data");
  kelBaxFileSnapshot snapshot;
  ASSERT_EQ(take(snapshot), kelBaxOk);
  snapshot.restore();
  EXPECT_EQ(inodeOf("data"), before) << "an unchanged file is not rewritten";
  EXPECT_EQ(modeOf("data"), 0640);
  EXPECT_EQ(readFile("data"), original);

  // Absent then and absent now: restore has nothing to remove and must not create the file.
  kelBaxFileSnapshot absent;
  take(absent, "other");
  absent.restore();
  EXPECT_EQ(entries(), std::set<std::string>{"data"});
}

TEST_F(kelBaxFileSnapshotTest, RestoreFollowsTheNameItWasTakenFor) {
  writeFile("users", "users file");
  writeFile("users.backup", "older generation");
  kelBaxFileSnapshot users;
  kelBaxFileSnapshot backup;
  ASSERT_EQ(take(users, "users"), kelBaxOk);
  ASSERT_EQ(take(backup, "users.backup"), kelBaxOk);
  // Acts out a rewrite that moves the old users file to the backup name. The bytes "users file"
  // now sit under the other name, so each snapshot must go by its name and not by content.
  writeFile("users", "new users file");
  writeFile("users.backup", "users file");
  users.restore();
  backup.restore();
  EXPECT_EQ(readFile("users"), "users file");
  EXPECT_EQ(readFile("users.backup"), "older generation");
}

// A file that could not be read, or whose name is refused, is never overwritten or removed on a
// guess.
TEST_F(kelBaxFileSnapshotTest, UnknownStateIsNeverRestored) {
  // A directory in the file's place makes reading fail even for root, which permission bits would
  // not do.
  std::filesystem::create_directory(path("data"));
  kelBaxFileSnapshot unreadable;
  EXPECT_EQ(take(unreadable), kelBaxCouldNotOpenFile);
  EXPECT_EQ(unreadable.state(), kelBaxFileSnapshot::unknown);
  // From here on the name holds a readable file that differs from the empty record, so the unknown
  // state alone keeps restore from acting on it.
  std::filesystem::remove(path("data"));
  writeFile("data", "written after\n");
  unreadable.restore();
  EXPECT_EQ(readFile("data"), "written after\n");

  kelBaxFileSnapshot refused;
  EXPECT_EQ(take(refused, "bad~name"), kelBaxInvalidFileName);
  EXPECT_EQ(refused.state(), kelBaxFileSnapshot::unknown);
  refused.restore();
  EXPECT_EQ(entries(), std::set<std::string>{"data"});
}

TEST_F(kelBaxFileSnapshotTest, TakingAgainForgetsTheEarlierFile) {
  writeFile("data", original);
  kelBaxFileSnapshot snapshot;
  ASSERT_EQ(take(snapshot), kelBaxOk);
  // Although it returns an error, this call replaces the record of "data". The restore below
  // therefore removes "other" and leaves "changed" in place.
  EXPECT_EQ(take(snapshot, "other"), kelBaxCouldNotOpenFile);
  EXPECT_EQ(snapshot.state(), kelBaxFileSnapshot::absent);
  EXPECT_EQ(snapshot.content(), "");
  writeFile("other", "x");
  writeFile("data", "changed");
  snapshot.restore();
  EXPECT_FALSE(exists("other"));
  EXPECT_EQ(readFile("data"), "changed");
}

} // namespace
