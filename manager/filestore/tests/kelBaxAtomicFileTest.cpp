/*
 * Checks how a data file is replaced whole: text goes to a temporary file in the same directory,
 * and a commit renames it over the target. The tests follow a kelBaxAtomicFile through create or
 * createIn, write and commit, and also leave that path by destruction, discard or a failure. After
 * each of these the directory listing is compared, so a leftover temporary file fails the test.
 * The last tests cover the commit that can keep a backup, and the number and line parsing for data
 * files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kelBaxAtomicFile.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxDescriptor.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxStoreTestSupport.h"

namespace {

using kelBaxAtomicFileTest = kelBaxDataDirectoryTest;

// The umask of 0377 would turn a requested mode of 0600 into 0400, so finding 0600 shows that the
// mode does not depend on the caller's umask. It is still 0600 after the commit because a rename
// carries the file's mode with it.
TEST_F(kelBaxAtomicFileTest, TemporaryFileIsPrivateAndReplacesTheTarget) {
  writeFile("target", "old");
  kelBaxAtomicFile file;
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(file.create(configuration_.dataDirectory, "work.XXXXXX"), kelBaxOk);
  }
  const std::string temporary = std::filesystem::path(file.name()).filename().string();
  EXPECT_EQ(temporary.substr(0, 5), "work.");
  EXPECT_NE(temporary, "work.XXXXXX");
  EXPECT_EQ(modeOf(temporary), 0600);
  ASSERT_EQ(file.write("new "), kelBaxOk);
  ASSERT_EQ(file.write("content"), kelBaxOk);
  EXPECT_EQ(readFile("target"), "old") << "nothing changes before the commit";
  ASSERT_EQ(file.commit(path("target")), kelBaxOk);
  EXPECT_EQ(readFile("target"), "new content");
  EXPECT_EQ(modeOf("target"), 0600);
  // The rename uses up the temporary name, so the target stands alone.
  EXPECT_EQ(entries(), std::set<std::string>{"target"});
}

TEST_F(kelBaxAtomicFileTest, AbandonedFileIsRemoved) {
  {
    // Neither commit nor discard is called here: leaving the block destroys the object, and that
    // alone has to remove the file.
    kelBaxAtomicFile file;
    ASSERT_EQ(file.create(configuration_.dataDirectory, "work.XXXXXX"), kelBaxOk);
    ASSERT_EQ(file.write("partial"), kelBaxOk);
    EXPECT_EQ(entries().size(), 1u);
  }
  EXPECT_TRUE(entries().empty());
  kelBaxAtomicFile finished;
  ASSERT_EQ(finished.create(configuration_.dataDirectory, "work.XXXXXX"), kelBaxOk);
  ASSERT_EQ(finished.finish(), kelBaxOk);
  // A finished file that was not committed is still temporary, so discard has to remove it while
  // the object lives on.
  finished.discard();
  EXPECT_TRUE(entries().empty());
}

TEST_F(kelBaxAtomicFileTest, CreationFailures) {
  kelBaxAtomicFile file;
  EXPECT_EQ(file.create(configuration_.dataDirectory, "no-pattern"), kelBaxCouldNotCreateTemporaryFile);
  EXPECT_EQ(file.create(path("missing") + "/", "work.XXXXXX"), kelBaxCouldNotCreateTemporaryFile);
  // A directory name that is refused gives its own code, unlike a missing directory or a pattern
  // without the X's.
  EXPECT_EQ(file.create("bad~directory/", "work.XXXXXX"), kelBaxInvalidFilePath);
  // After failed creations there is no file to work on, so write and commit answer with the
  // creation error and no target appears.
  EXPECT_EQ(file.write("x"), kelBaxCouldNotCreateTemporaryFile);
  EXPECT_EQ(file.commit(path("target")), kelBaxCouldNotCreateTemporaryFile);
  EXPECT_TRUE(entries().empty());
}

TEST_F(kelBaxAtomicFileTest, FailedWriteRemovesTheTemporaryFile) {
  writeFile("target", "old");
  // The file-size limit holds for a whole process, so the write runs in a child and the test
  // process keeps its own limit. 4096 bytes cannot fit in 100. Codes 100 and 101 tell a failed
  // creation and a commit accepted after a failed write from the write's own error.
  const int code = KelBaxTestRunInChild(
                       [&] {
                         kelBaxAtomicFile file;
                         if (file.create(configuration_.dataDirectory, "work.XXXXXX") != kelBaxOk)
                           return 100;
                         const kelBaxErrorType written = file.write(std::string(4096, 'x'));
                         if (written != kelBaxOk && file.commit(path("target")) == kelBaxOk)
                           return 101;
                         return static_cast<int>(written);
                       },
                       {.fileSizeLimit = 100})
                       .code();
  EXPECT_EQ(code, kelBaxCouldNotCreateTemporaryFile);
  EXPECT_EQ(readFile("target"), "old");
  EXPECT_EQ(entries(), std::set<std::string>{"target"});
}

// A file cannot be renamed over a directory, which makes the commit fail after a good write. The
// file object is still alive when the entries are compared, so the commit itself must have removed
// the temporary file, not the destructor.
TEST_F(kelBaxAtomicFileTest, FailedRenameRemovesTheTemporaryFile) {
  ASSERT_TRUE(std::filesystem::create_directory(path("target")));
  writeFile("target/keep", "x");
  kelBaxAtomicFile file;
  ASSERT_EQ(file.create(configuration_.dataDirectory, "work.XXXXXX"), kelBaxOk);
  ASSERT_EQ(file.write("content"), kelBaxOk);
  EXPECT_EQ(file.commit(path("target")), kelBaxCouldNotOpenFile);
  EXPECT_EQ(entries(), std::set<std::string>{"target"});
  EXPECT_EQ(readFile("target/keep"), "x");
}

// In a directory given by its descriptor: the file is made, renamed and removed relative to it, so
// that a link in the place of its name or its target is never followed.
TEST_F(kelBaxAtomicFileTest, FileInADirectoryDescriptorNeverFollowsALink) {
  // Declared before the file objects, so it is destroyed after them and is still open when an
  // abandoned one is removed relative to it.
  const kelBaxDescriptor data(::open(directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(data.valid());
  writeFile("target", "old");
  writeFile("elsewhere", "not to be touched");
  {
    kelBaxAtomicFile file;
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(file.createIn(data.get(), "work.XXXXXX"), kelBaxOk);
    EXPECT_EQ(file.name().substr(0, 5), "work.");
    // With createIn the name is a bare one, to be used with the descriptor. It has no directory
    // part, so modeOf takes it as it is.
    EXPECT_EQ(file.name().find('/'), std::string::npos);
    EXPECT_EQ(modeOf(file.name()), 0600);
    ASSERT_EQ(file.write("new"), kelBaxOk);
    ASSERT_EQ(file.commit("target"), kelBaxOk);
  }
  EXPECT_EQ(readFile("target"), "new");
  // A link named as the target is replaced, not written through.
  ASSERT_EQ(symlink(path("elsewhere").c_str(), path("linked").c_str()), 0);
  {
    kelBaxAtomicFile file;
    ASSERT_EQ(file.createIn(data.get(), "work.XXXXXX"), kelBaxOk);
    ASSERT_EQ(file.write("replaced"), kelBaxOk);
    ASSERT_EQ(file.commit("linked"), kelBaxOk);
  }
  EXPECT_EQ(readFile("elsewhere"), "not to be touched");
  EXPECT_EQ(readFile("linked"), "replaced");
  {
    kelBaxAtomicFile abandoned;
    ASSERT_EQ(abandoned.createIn(data.get(), "work.XXXXXX"), kelBaxOk);
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"target", "elsewhere", "linked"}));
  // Only a name in the directory itself, even where the path would lead somewhere.
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  kelBaxAtomicFile refused;
  // The first pattern names a directory that exists, so it is the slash that gets it refused. The
  // others have no X's, or five where six are needed.
  for (const char *pattern : {"sub/work.XXXXXX", "work", "work.XXXXX"})
    EXPECT_NE(refused.createIn(data.get(), pattern), kelBaxOk) << pattern;
  EXPECT_TRUE(std::filesystem::is_empty(path("sub")));
}

// The backup holds what the last commit with kelBaxKeepBackup replaced. The third content is
// committed without one, so data.backup stays at "first" and does not move on to "second".
TEST_F(kelBaxAtomicFileTest, CommittedDataFileKeepsTheBackupWhole) {
  writeFile("data", "first");
  ASSERT_EQ(KelBaxCommitDataFile(&configuration_, "data", "second", kelBaxKeepBackup), kelBaxOk);
  EXPECT_EQ(readFile("data"), "second");
  EXPECT_EQ(readFile("data.backup"), "first");
  ASSERT_EQ(KelBaxCommitDataFile(&configuration_, "data", "third", kelBaxNoBackup), kelBaxOk);
  EXPECT_EQ(readFile("data"), "third");
  EXPECT_EQ(readFile("data.backup"), "first");
  EXPECT_EQ(entries(), (std::set<std::string>{"data", "data.backup"}));
}

// An empty field reads as 0, and the largest 64-bit value is still taken. One more than that is
// refused, though it has the same 20 digits, so a check of the length alone would not do. Signs,
// spaces and a trailing newline are refused too, and a refusal leaves the 7 parsed before it in
// value.
TEST(kelBaxDataFiles, NumbersFillTheirField) {
  std::uint64_t value = 7;
  EXPECT_TRUE(KelBaxParseNumber("", &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(KelBaxParseNumber("18446744073709551615", &value));
  EXPECT_EQ(value, 18446744073709551615ULL);
  EXPECT_TRUE(KelBaxParseNumber("007", &value));
  EXPECT_EQ(value, 7u);
  for (const char *bad : {"18446744073709551616", "99999999999999999999", "-1", "+1", " 1", "1 ", "7a", "1\n"})
    EXPECT_FALSE(KelBaxParseNumber(bad, &value)) << bad;
  EXPECT_EQ(value, 7u);
}

// Joined again, the pieces give the input back byte for byte: an empty line is "\n", and only a
// last line can lack its newline. A final newline does not start another line, so "x\n" is one.
TEST(kelBaxDataFiles, LinesKeepTheirNewline) {
  const auto lines = KelBaxSplitLines("a\n\nb");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a\n");
  EXPECT_EQ(lines[1], "\n");
  EXPECT_EQ(lines[2], "b");
  EXPECT_TRUE(KelBaxSplitLines("").empty());
  EXPECT_EQ(KelBaxSplitLines("x\n").size(), 1u);
}

} // namespace
