#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxInvitations.h"
#include "kelBaxStoreTestSupport.h"

namespace {

const std::string encoding =
    "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHCeQyAINEEXAk1/";

kelBaxInvitationDataType invitation(std::uint64_t id, std::uint64_t expiry) {
  return kelBaxInvitationDataType{id, encoding, expiry};
}

using kelBaxInvitationsTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxInvitationsTest, ReadsOneLineWithOrWithoutNewline) {
  for (const std::string ending : {"", "\n"}) {
    writeFile("invited.users", "1:" + encoding + ":1700000000" + ending);
    std::vector<kelBaxInvitationDataType> list;
    ASSERT_EQ(KelBaxGetInvitationList(&list, &configuration_), kelBaxOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].userId, 1u);
    EXPECT_EQ(list[0].temporaryPassword, encoding);
    EXPECT_EQ(list[0].expirationTime, 1700000000u);
  }
}

TEST_F(kelBaxInvitationsTest, ReadsLinesInFileOrder) {
  writeFile("invited.users", "4::1700000004:ignored\n2:x:1700000002");
  std::vector<kelBaxInvitationDataType> list;
  ASSERT_EQ(KelBaxGetInvitationList(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].userId, 4u);
  EXPECT_EQ(list[0].temporaryPassword, "");
  EXPECT_EQ(list[0].expirationTime, 1700000004u);
  EXPECT_EQ(list[1].userId, 2u);
}

class kelBaxCorruptedInvitationsTest : public kelBaxDataDirectoryTest,
                                       public ::testing::WithParamInterface<kelBaxBadLine> {};

TEST_P(kelBaxCorruptedInvitationsTest, FailsTheWholeRead) {
  writeFile("invited.users", "1:" + encoding + ":1700000000\n" + GetParam().line);
  std::vector<kelBaxInvitationDataType> list{invitation(9, 9)};
  EXPECT_EQ(KelBaxGetInvitationList(&list, &configuration_), kelBaxUserFileCorrupted);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].userId, 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, kelBaxCorruptedInvitationsTest,
    ::testing::Values(kelBaxBadLine{"two fields", "2:" + encoding + "\n"},
                      kelBaxBadLine{"expiry 12x", "2:" + encoding + ":12x\n"},
                      kelBaxBadLine{"letter id", "x:" + encoding + ":12\n"}, kelBaxBadLine{"blank line", "\n"},
                      kelBaxBadLine{"password of 257", "2:" + std::string(257, 'p') + ":12\n"},
                      kelBaxBadLine{"last line of two fields", "2:a"},
                      kelBaxBadLine{"zero byte in the password", "2:" + std::string("ab\0c", 4) + ":12\n"}));

TEST_F(kelBaxInvitationsTest, MissingFileIsNotCreated) {
  std::vector<kelBaxInvitationDataType> list;
  EXPECT_EQ(KelBaxGetInvitationList(&list, &configuration_), kelBaxCouldNotOpenFile);
  EXPECT_FALSE(exists("invited.users"));
  EXPECT_EQ(KelBaxGetInvitationList(nullptr, &configuration_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetInvitationList(&list, nullptr), kelBaxNullPointer);
}

TEST_F(kelBaxInvitationsTest, WriterLeavesLastLineOpenAndKeepsBackup) {
  writeFile("invited.users", "7:old:1\n");
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxWriteInvitationsFile({invitation(1, 100), invitation(2, 200)}, &configuration_), kelBaxOk);
  }
  EXPECT_EQ(readFile("invited.users"), "1:" + encoding + ":100\n2:" + encoding + ":200");
  EXPECT_EQ(readFile("invited.users.backup"), "7:old:1\n");
  EXPECT_EQ(modeOf("invited.users"), 0600);
  EXPECT_EQ(modeOf("invited.users.backup"), 0600);
  EXPECT_EQ(entries(), (std::set<std::string>{"invited.users", "invited.users.backup"}));
}

TEST_F(kelBaxInvitationsTest, RewriteWithoutBackupEndsEveryLine) {
  writeFile("invited.users", "7:old:1\n");
  ASSERT_EQ(KelBaxWriteInvitationsFileWithoutBackup({invitation(2, 200), invitation(5, 500)}, &configuration_),
            kelBaxOk);
  EXPECT_EQ(readFile("invited.users"), "2:" + encoding + ":200\n5:" + encoding + ":500\n");
  EXPECT_EQ(entries(), std::set<std::string>{"invited.users"});
  ASSERT_EQ(KelBaxWriteInvitationsFileWithoutBackup({}, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("invited.users"), "");
}

TEST_F(kelBaxInvitationsTest, AppendCreatesAPrivateFile) {
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxAppendInvitation(invitation(3, 300), &configuration_), kelBaxOk);
  }
  EXPECT_EQ(readFile("invited.users"), "3:" + encoding + ":300\n");
  EXPECT_EQ(modeOf("invited.users"), 0600);
  ASSERT_EQ(KelBaxAppendInvitation(invitation(4, 400), &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("invited.users"), "3:" + encoding + ":300\n4:" + encoding + ":400\n");
  EXPECT_EQ(entries(), std::set<std::string>{"invited.users"}) << "appending keeps no backup";
}

TEST_F(kelBaxInvitationsTest, AppendAfterTheWriterStaysOnItsOwnLine) {
  ASSERT_EQ(KelBaxWriteInvitationsFile({invitation(1, 100)}, &configuration_), kelBaxOk);
  ASSERT_EQ(KelBaxAppendInvitation(invitation(2, 200), &configuration_), kelBaxOk);
  std::vector<kelBaxInvitationDataType> list;
  ASSERT_EQ(KelBaxGetInvitationList(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].expirationTime, 100u);
  EXPECT_EQ(list[1].userId, 2u);
  EXPECT_EQ(list[1].expirationTime, 200u);
}

TEST_F(kelBaxInvitationsTest, FailedRenameLeavesNoTemporaryFile) {
  ASSERT_TRUE(std::filesystem::create_directory(path("invited.users")));
  writeFile("invited.users/keep", "x");
  EXPECT_EQ(KelBaxWriteInvitationsFileWithoutBackup({invitation(1, 1)}, &configuration_), kelBaxCouldNotOpenFile);
  // The existing name is not a readable file: nothing is appended to it.
  EXPECT_EQ(KelBaxAppendInvitation(invitation(1, 1), &configuration_), kelBaxCouldNotOpenFile);
  EXPECT_EQ(entries(), std::set<std::string>{"invited.users"});
  EXPECT_EQ(readFile("invited.users/keep"), "x");
}

TEST_F(kelBaxInvitationsTest, WritersNeedConfiguration) {
  EXPECT_EQ(KelBaxWriteInvitationsFile({}, nullptr), kelBaxNullPointer);
  EXPECT_EQ(KelBaxWriteInvitationsFileWithoutBackup({}, nullptr), kelBaxNullPointer);
  EXPECT_EQ(KelBaxAppendInvitation(invitation(1, 1), nullptr), kelBaxNullPointer);
  configuration_.invitedUsersDataFilename = "";
  EXPECT_EQ(KelBaxAppendInvitation(invitation(1, 1), &configuration_), kelBaxInvalidFileName);
  EXPECT_TRUE(entries().empty());
}

} // namespace
