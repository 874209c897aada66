#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>
#include <vector>

#include "kelBaxGetUsers.h"
#include "kelBaxStoreTestSupport.h"

namespace {

const std::string sha512Encoding =
    "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHCeQyAINEEXAk1/";

using kelBaxStoreTest::user;

// The longest line the writers make: 20-digit numbers and every text at its limit.
kelBaxUserDataType longestUser() {
  kelBaxUserDataType record;
  record.userId = 18446744073709551615ULL;
  record.nickname = std::string(32, 'n');
  record.password = sha512Encoding;
  record.profile = 18446744073709551615ULL;
  record.name = std::string(32, 'N');
  record.email = std::string(36, 'e') + "@example.org";
  return record;
}

void expectSameRecords(const std::vector<kelBaxUserDataType> &actual, const std::vector<kelBaxUserDataType> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t index = 0; index < actual.size(); ++index) {
    EXPECT_EQ(actual[index].userId, expected[index].userId) << index;
    EXPECT_EQ(actual[index].nickname, expected[index].nickname) << index;
    EXPECT_EQ(actual[index].password, expected[index].password) << index;
    EXPECT_EQ(actual[index].profile, expected[index].profile) << index;
    EXPECT_EQ(actual[index].name, expected[index].name) << index;
    EXPECT_EQ(actual[index].email, expected[index].email) << index;
  }
}

using kelBaxGetUsersTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxGetUsersTest, ReadsEveryFieldInFileOrder) {
  writeFile("users", "0:aaa.admin:" + sha512Encoding + ":1:Aaa Admin:admin@x.org\n3:aaa.ccc::2:Aaa Bbbb Ccc:zz");
  std::vector<kelBaxUserDataType> list;
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].userId, 0u);
  EXPECT_EQ(list[0].password, sha512Encoding);
  EXPECT_EQ(list[0].profile, 1u);
  EXPECT_EQ(list[0].email, "admin@x.org");
  EXPECT_EQ(list[1].userId, 3u);
  EXPECT_EQ(list[1].nickname, "aaa.ccc");
  EXPECT_EQ(list[1].password, "");
  EXPECT_EQ(list[1].profile, 2u);
  EXPECT_EQ(list[1].name, "Aaa Bbbb Ccc");
  EXPECT_EQ(list[1].email, "zz");
  EXPECT_TRUE(list[1].passwordConfirmation.empty());
}

TEST_F(kelBaxGetUsersTest, FinalNewlineIsOptional) {
  std::vector<kelBaxUserDataType> withNewline;
  std::vector<kelBaxUserDataType> withoutNewline;
  writeFile("users", "0:a::1:A:a@x\n1:b::2:B:b@x\n");
  ASSERT_EQ(KelBaxGetUsers(&withNewline, &configuration_), kelBaxOk);
  writeFile("users", "0:a::1:A:a@x\n1:b::2:B:b@x");
  ASSERT_EQ(KelBaxGetUsers(&withoutNewline, &configuration_), kelBaxOk);
  expectSameRecords(withNewline, withoutNewline);
  EXPECT_EQ(withNewline.size(), 2u);
}

TEST_F(kelBaxGetUsersTest, EmptyFileAndOddButValidLines) {
  std::vector<kelBaxUserDataType> list{user(9, "stale")};
  writeFile("users", "");
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  EXPECT_TRUE(list.empty());

  // Empty first field reads as 0; text after a further ":" is ignored; the newline of a line ending
  // in ":" leaves an empty e-mail address.
  writeFile("users", ":a::1:A:a@x:extra:fields\n1:b::2:B:\n");
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].userId, 0u);
  EXPECT_EQ(list[0].email, "a@x");
  EXPECT_EQ(list[1].email, "");
}

TEST_F(kelBaxGetUsersTest, LongestLineReadsBackWhole) {
  const std::vector<kelBaxUserDataType> written{longestUser(), longestUser()};
  ASSERT_EQ(KelBaxWriteUsersFile(written, &configuration_), kelBaxOk);
  const std::string content = readFile("users");
  ASSERT_EQ(content.find('\n'), 263u) << "the first line, newline included, is 264 characters";
  std::vector<kelBaxUserDataType> list;
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  expectSameRecords(list, written);
}

class kelBaxCorruptedUsersTest : public kelBaxDataDirectoryTest, public ::testing::WithParamInterface<kelBaxBadLine> {};

TEST_P(kelBaxCorruptedUsersTest, FailsTheWholeRead) {
  writeFile("users", "0:a::1:A:a@x\n" + GetParam().line + "2:c::2:C:c@x\n");
  std::vector<kelBaxUserDataType> list{user(9, "stale")};
  EXPECT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxUserFileCorrupted);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].nickname, "stale");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, kelBaxCorruptedUsersTest,
    ::testing::Values(kelBaxBadLine{"five fields", "1:b::2:B\n"}, kelBaxBadLine{"blank line", "\n"},
                      kelBaxBadLine{"letter id", "x:b::2:B:b@x\n"}, kelBaxBadLine{"profile 7a", "1:b::7a:B:b@x\n"},
                      kelBaxBadLine{"negative id", "-1:b::2:B:b@x\n"},
                      kelBaxBadLine{"blank before id", " 1:b::2:B:b@x\n"},
                      kelBaxBadLine{"id beyond 64 bits", "18446744073709551616:b::2:B:b@x\n"},
                      // Fields longer than their record fields, one character over each limit.
                      kelBaxBadLine{"nickname of 33", "1:" + std::string(33, 'n') + "::2:B:b@x\n"},
                      kelBaxBadLine{"password of 257", "1:b:" + std::string(257, 'p') + ":2:B:b@x\n"},
                      kelBaxBadLine{"name of 33", "1:b::2:" + std::string(33, 'N') + ":b@x\n"},
                      kelBaxBadLine{"e-mail of 49", "1:b::2:B:" + std::string(49, 'e') + "\n"},
                      kelBaxBadLine{"zero byte in a name", "1:b::2:" + std::string("B\0x", 3) + ":b@x\n"}));

TEST_F(kelBaxGetUsersTest, LastLineEndingInColonIsCorrupted) {
  writeFile("users", "0:a::1:A:");
  std::vector<kelBaxUserDataType> list;
  EXPECT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxUserFileCorrupted);
}

TEST_F(kelBaxGetUsersTest, FieldsAtTheirLimitsAreAccepted) {
  writeFile("users", "1:" + std::string(32, 'n') + ":" + std::string(256, 'p') + ":2:" + std::string(32, 'N') + ":" +
                         std::string(48, 'e') + "\n");
  std::vector<kelBaxUserDataType> list;
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].email.size(), 48u);
}

TEST_F(kelBaxGetUsersTest, ArgumentsAndMissingFile) {
  std::vector<kelBaxUserDataType> list;
  EXPECT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxCouldNotOpenFile);
  EXPECT_EQ(KelBaxGetUsers(nullptr, &configuration_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetUsers(&list, nullptr), kelBaxNullPointer);
  configuration_.usersDataFilename = "";
  EXPECT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxInvalidFileName);
  configuration_.dataDirectory = "~/data/";
  EXPECT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxInvalidFilePath);
}

using kelBaxWriteUsersFileTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxWriteUsersFileTest, WritesLinesWithoutFinalNewlineAndKeepsOneBackup) {
  const std::vector<kelBaxUserDataType> first{user(0, "a", sha512Encoding, 1), user(1, "b"), user(3, "d")};
  ASSERT_EQ(KelBaxWriteUsersFile(first, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("users"), "0:a:" + sha512Encoding +
                                   ":1:Name Of a:a@example.org\n1:b::2:Name Of b:b@example.org\n3:d::2:Name Of "
                                   "d:d@example.org");
  EXPECT_FALSE(exists("users.backup")) << "there was no users file to keep";
  const std::string firstContent = readFile("users");

  const std::vector<kelBaxUserDataType> second{user(0, "a", sha512Encoding, 1)};
  ASSERT_EQ(KelBaxWriteUsersFile(second, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("users.backup"), firstContent);
  const std::string secondContent = readFile("users");

  ASSERT_EQ(KelBaxWriteUsersFile(first, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("users.backup"), secondContent) << "a second rewrite replaces the backup";
  EXPECT_EQ(readFile("users"), firstContent);
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup"}));

  std::vector<kelBaxUserDataType> readBack;
  ASSERT_EQ(KelBaxGetUsers(&readBack, &configuration_), kelBaxOk);
  expectSameRecords(readBack, first);
}

TEST_F(kelBaxWriteUsersFileTest, FilesArePrivateWhateverTheUmask) {
  writeFile("users", "0:a::1:A:a@x");
  ASSERT_EQ(chmod(path("users").c_str(), 0644), 0);
  {
    const kelBaxScopedUmask mask(0);
    ASSERT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1), user(1, "b")}, &configuration_), kelBaxOk);
  }
  EXPECT_EQ(modeOf("users"), 0600);
  EXPECT_EQ(modeOf("users.backup"), 0600);
  {
    // An umask that would leave the owner without rights: the mode is set, not inherited.
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1)}, &configuration_), kelBaxOk);
  }
  EXPECT_EQ(modeOf("users"), 0600);
  EXPECT_EQ(modeOf("users.backup"), 0600);
}

TEST_F(kelBaxWriteUsersFileTest, WithoutBackupEndsEveryLineAndKeepsNoBackup) {
  writeFile("users", "0:a::1:A:a@x\n1:b::2:B:b@x");
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxWriteUsersFileWithoutBackup({user(0, "a", "", 1), user(2, "c")}, &configuration_), kelBaxOk);
  }
  EXPECT_EQ(readFile("users"), "0:a::1:Name Of a:a@example.org\n2:c::2:Name Of c:c@example.org\n");
  EXPECT_EQ(entries(), std::set<std::string>{"users"});
  EXPECT_EQ(modeOf("users"), 0600);
}

TEST_F(kelBaxWriteUsersFileTest, FailedRenameLeavesOldFileAndNoTemporaryFile) {
  // A target that is a non-empty directory cannot be replaced by a file, even by root.
  ASSERT_TRUE(std::filesystem::create_directory(path("users")));
  writeFile("users/keep", "x");
  EXPECT_EQ(KelBaxWriteUsersFileWithoutBackup({user(0, "a", "", 1)}, &configuration_), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users/keep"), "x");
  EXPECT_EQ(entries(), std::set<std::string>{"users"});
}

TEST_F(kelBaxWriteUsersFileTest, FailedBackupLeavesUsersFileUntouched) {
  const std::string old = "0:a::1:A:a@x";
  writeFile("users", old);
  ASSERT_TRUE(std::filesystem::create_directory(path("users.backup")));
  writeFile("users.backup/keep", "x");
  EXPECT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1), user(1, "b")}, &configuration_), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users"), old);
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup"}));
}

// An empty e-mail address reads back wherever a newline follows it, so a file the reader accepted
// ("1:b::2:B:\n" before other lines) can be written again; only where no newline follows does the
// line lose its last field.
TEST_F(kelBaxWriteUsersFileTest, EmptyEmailIsWrittenWhereANewlineFollowsIt) {
  writeFile("users", "0:a::1:A:a@x\n1:b::2:B:\n2:c::2:C:c@x");
  std::vector<kelBaxUserDataType> list;
  ASSERT_EQ(KelBaxGetUsers(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 3U);
  ASSERT_EQ(list[1].email, "");

  ASSERT_EQ(KelBaxWriteUsersFile(list, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("users"), "0:a::1:A:a@x\n1:b::2:B:\n2:c::2:C:c@x");
  std::vector<kelBaxUserDataType> readBack;
  ASSERT_EQ(KelBaxGetUsers(&readBack, &configuration_), kelBaxOk);
  expectSameRecords(readBack, list);

  const std::vector<kelBaxUserDataType> emptyLast{list[0], list[1]};
  ASSERT_EQ(KelBaxWriteUsersFileWithoutBackup(emptyLast, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("users"), "0:a::1:A:a@x\n1:b::2:B:\n");
  ASSERT_EQ(KelBaxGetUsers(&readBack, &configuration_), kelBaxOk);
  expectSameRecords(readBack, emptyLast);

  // Without its newline the last line would end in ":" and make the file unreadable.
  EXPECT_EQ(KelBaxWriteUsersFile(emptyLast, &configuration_), kelBaxInvalidUserData);
  EXPECT_EQ(readFile("users"), "0:a::1:A:a@x\n1:b::2:B:\n");
}

TEST_F(kelBaxWriteUsersFileTest, NoTemporaryFileWithoutDataDirectory) {
  configuration_.dataDirectory = path("missing") + "/";
  EXPECT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1)}, &configuration_), kelBaxCouldNotCreateTemporaryFile);
  EXPECT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1)}, nullptr), kelBaxNullPointer);
  EXPECT_TRUE(entries().empty());
}

TEST_F(kelBaxWriteUsersFileTest, RefusedFileNameLeavesNoTemporaryFile) {
  configuration_.usersDataFilename = "bad:name";
  EXPECT_EQ(KelBaxWriteUsersFile({user(0, "a", "", 1)}, &configuration_), kelBaxInvalidFileName);
  EXPECT_TRUE(entries().empty());
}

} // namespace
