// The locked-users file and the pending e-mail changes: their line formats and readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxEmailChanges.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxStoreTestSupport.h"

namespace {

const std::string encoding =
    "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHCeQyAINEEXAk1/";

using kelBaxMaintenanceFilesTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxMaintenanceFilesTest, MissingLockedUsersFileLocksNobodyAndIsNotCreated) {
  std::vector<kelBaxLockedUserDataType> list{{9, 9, 9}};
  ASSERT_EQ(KelBaxGetLockedUsers(&list, &configuration_), kelBaxOk);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(exists("locked.users"));
}

TEST_F(kelBaxMaintenanceFilesTest, UnreadableLockedUsersFileIsNotTakenForAMissingOne) {
  writeFile("locked.users", "");
  // A directory in the file's place cannot be read as a file.
  std::filesystem::remove(path("locked.users"));
  std::filesystem::create_directory(path("locked.users"));
  std::vector<kelBaxLockedUserDataType> list;
  EXPECT_EQ(KelBaxGetLockedUsers(&list, &configuration_), kelBaxCouldNotOpenFile);
}

TEST_F(kelBaxMaintenanceFilesTest, ReadsLockedLinesWithOrWithoutLastNewline) {
  for (const std::string ending : {"", "\n"}) {
    writeFile("locked.users", "2:1700000000:0\n5:1700000001:1700000002" + ending);
    std::vector<kelBaxLockedUserDataType> list;
    ASSERT_EQ(KelBaxGetLockedUsers(&list, &configuration_), kelBaxOk);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].userId, 2u);
    EXPECT_EQ(list[0].lockTime, 1700000000u);
    EXPECT_EQ(list[0].unlockRequestTime, 0u);
    EXPECT_EQ(list[1].userId, 5u);
    EXPECT_EQ(list[1].unlockRequestTime, 1700000002u);
    ASSERT_NE(KelBaxFindLockedUser(list, 5), nullptr);
    EXPECT_EQ(KelBaxFindLockedUser(list, 5)->lockTime, 1700000001u);
    EXPECT_EQ(KelBaxFindLockedUser(list, 3), nullptr);
  }
}

class kelBaxCorruptedLockedUsersTest : public kelBaxMaintenanceFilesTest,
                                       public ::testing::WithParamInterface<kelBaxBadLine> {};

TEST_P(kelBaxCorruptedLockedUsersTest, FailsTheWholeRead) {
  writeFile("locked.users", "1:1700000000:0\n" + GetParam().line);
  std::vector<kelBaxLockedUserDataType> list{{9, 9, 9}};
  EXPECT_EQ(KelBaxGetLockedUsers(&list, &configuration_), kelBaxUserFileCorrupted);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].userId, 9u);
}

INSTANTIATE_TEST_SUITE_P(Lines, kelBaxCorruptedLockedUsersTest,
                         ::testing::Values(kelBaxBadLine{"two fields", "2:1700000000\n"},
                                           kelBaxBadLine{"empty id", ":1700000000:0\n"},
                                           kelBaxBadLine{"empty request time", "2:1700000000:\n"},
                                           kelBaxBadLine{"letter in a time", "2:17x:0\n"},
                                           kelBaxBadLine{"signed id", "-2:1:0\n"}, kelBaxBadLine{"blank line", "\n"}));

TEST_F(kelBaxMaintenanceFilesTest, LockedUsersFileIsWrittenInIdOrderWithEveryLineEnded) {
  EXPECT_EQ(KelBaxFormatLockedUsersFile({{7, 30, 0}, {2, 10, 20}, {18446744073709551615u, 1, 2}}),
            "2:10:20\n7:30:0\n18446744073709551615:1:2\n");
  EXPECT_EQ(KelBaxFormatLockedUsersFile({}), "");
  writeFile("locked.users", KelBaxFormatLockedUsersFile({{4, 40, 41}, {3, 30, 0}}));
  std::vector<kelBaxLockedUserDataType> list;
  ASSERT_EQ(KelBaxGetLockedUsers(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].userId, 3u);
  EXPECT_EQ(list[1].unlockRequestTime, 41u);
}

TEST_F(kelBaxMaintenanceFilesTest, EmailChangesRoundTripInIdOrder) {
  std::string content;
  ASSERT_EQ(KelBaxFormatEmailChangesFile({{4, "d@example.org", encoding, 200}, {1, "a@example.org", encoding, 100}},
                                         &content),
            kelBaxOk);
  EXPECT_EQ(content, "1:a@example.org:" + encoding + ":100\n4:d@example.org:" + encoding + ":200\n");
  writeFile(kelBaxEmailChangesDataFilename, content);
  std::vector<kelBaxEmailChangeDataType> list;
  ASSERT_EQ(KelBaxGetEmailChanges(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].userId, 1u);
  EXPECT_EQ(list[0].newEmail, "a@example.org");
  EXPECT_EQ(list[0].keyEncoding, encoding);
  EXPECT_EQ(list[1].expirationTime, 200u);
}

TEST_F(kelBaxMaintenanceFilesTest, MissingEmailChangesFileHoldsNone) {
  std::vector<kelBaxEmailChangeDataType> list{{1, "a@b", "x", 1}};
  ASSERT_EQ(KelBaxGetEmailChanges(&list, &configuration_), kelBaxOk);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(exists(kelBaxEmailChangesDataFilename));
}

TEST_F(kelBaxMaintenanceFilesTest, EmailChangeThatWouldNotReadBackIsRefused) {
  std::string content = "untouched";
  EXPECT_EQ(KelBaxFormatEmailChangesFile({{1, "a@b:c", encoding, 1}}, &content), kelBaxInvalidUserData);
  EXPECT_EQ(KelBaxFormatEmailChangesFile({{1, std::string(49, 'a'), encoding, 1}}, &content), kelBaxInvalidUserData);
  EXPECT_EQ(KelBaxFormatEmailChangesFile({{1, "a@b", "", 1}}, &content), kelBaxInvalidUserData);
  EXPECT_EQ(KelBaxFormatEmailChangesFile({{1, "a@b\n2", encoding, 1}}, &content), kelBaxInvalidUserData);
  EXPECT_EQ(content, "untouched");
}

class kelBaxCorruptedEmailChangesTest : public kelBaxMaintenanceFilesTest,
                                        public ::testing::WithParamInterface<kelBaxBadLine> {};

TEST_P(kelBaxCorruptedEmailChangesTest, FailsTheWholeRead) {
  writeFile(kelBaxEmailChangesDataFilename, "1:a@example.org:" + encoding + ":100\n" + GetParam().line);
  std::vector<kelBaxEmailChangeDataType> list;
  EXPECT_EQ(KelBaxGetEmailChanges(&list, &configuration_), kelBaxUserFileCorrupted);
  EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, kelBaxCorruptedEmailChangesTest,
                         ::testing::Values(kelBaxBadLine{"no expiry", "2:b@example.org:" + encoding + "\n"},
                                           kelBaxBadLine{"empty address", "2::" + encoding + ":100\n"},
                                           kelBaxBadLine{"empty key encoding", "2:b@example.org::100\n"},
                                           kelBaxBadLine{"address of 49", "2:" + std::string(49, 'b') + ":x:100\n"},
                                           kelBaxBadLine{"expiry 1x", "2:b@example.org:" + encoding + ":1x\n"},
                                           kelBaxBadLine{"blank line", "\n"}));

} // namespace
