/*
 * Exercises the reader and the writer of the requests file, mostly by writing raw text and
 * comparing what is read, or by writing records and comparing the raw text. A line holds the
 * expiration time, the friend's id, the user's id and the password, divided by colons, which is
 * not the order of the fields in the record. The reader creates an absent file and either delivers
 * the whole list or leaves the caller's list as it was. The newline matters to the format, as it
 * decides whether an empty last field is accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxRequests.h"
#include "kelBaxStoreTestSupport.h"

namespace {

// Holds no colon, so it stays a single field in a line.
const std::string encoding = "$1$abcdef$8xWYR8OOgQ290cAuSlLIo.";

using kelBaxRequestsTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxRequestsTest, MissingFileIsCreatedEmptyAndPrivate) {
  // Starts with an entry, so that an empty list afterwards shows the reader cleared it.
  std::vector<kelBaxRequestDataType> list{kelBaxRequestDataType{1, 2, "x", 3}};
  {
    // With this mask a file created with mode 0600 would end up 0400 (0600 without the bits of
    // 0377), so the check below passes only if the mode is also set explicitly.
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxOk);
  }
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(exists("requesting.users"));
  EXPECT_EQ(readFile("requesting.users"), "");
  EXPECT_EQ(modeOf("requesting.users"), 0600);
  // The second read takes the other path: the file exists now and is empty.
  ASSERT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxOk);
  EXPECT_TRUE(list.empty());
}

TEST_F(kelBaxRequestsTest, FieldsInTheirOwnOrder) {
  writeFile("requesting.users", "1700000000:0:5:" + encoding + "\n1700000001:5:6::ignored\n");
  std::vector<kelBaxRequestDataType> list;
  // The second line's password is empty before further text: corrupted.
  EXPECT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxUserFileCorrupted);

  // Text after a fourth colon is dropped, provided the password before it is not empty.
  writeFile("requesting.users", "1700000000:0:5:" + encoding + "\n1700000001:5:6:" + encoding + ":ignored\n");
  ASSERT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].expirationTime, 1700000000u);
  EXPECT_EQ(list[0].friendId, 0u);
  EXPECT_EQ(list[0].userId, 5u);
  EXPECT_EQ(list[0].password, encoding);
  EXPECT_EQ(list[1].friendId, 5u);
  EXPECT_EQ(list[1].userId, 6u);
  EXPECT_EQ(list[1].password, encoding);
}

// The same four fields are read twice: "1:2:3:" followed by a newline gives an empty password, but
// at the end of the file it counts as corrupted. A writer must therefore end its last line too.
TEST_F(kelBaxRequestsTest, TrailingColonDependsOnTheNewline) {
  writeFile("requesting.users", "1:2:3:\n");
  std::vector<kelBaxRequestDataType> list;
  ASSERT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxOk);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].password, "");
  writeFile("requesting.users", "1:2:3:");
  EXPECT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxUserFileCorrupted);
}

class kelBaxCorruptedRequestsTest : public kelBaxDataDirectoryTest,
                                    public ::testing::WithParamInterface<kelBaxBadLine> {};

// The first line is sound and the bad one follows it. The list must still hold the stale entry, so
// a caller can't receive the part read before the fault.
TEST_P(kelBaxCorruptedRequestsTest, FailsTheWholeRead) {
  writeFile("requesting.users", "1:0:5:" + encoding + "\n" + GetParam().line);
  std::vector<kelBaxRequestDataType> list{kelBaxRequestDataType{9, 9, "stale", 9}};
  EXPECT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxUserFileCorrupted);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].password, "stale");
}

// The zero byte needs the explicit length of 4, since a string built from the literal alone would
// end after "ab".
INSTANTIATE_TEST_SUITE_P(
    Lines, kelBaxCorruptedRequestsTest,
    ::testing::Values(kelBaxBadLine{"three fields", "1:0:5\n"},
                      kelBaxBadLine{"empty password before more text", "1:0:5::x\n"},
                      kelBaxBadLine{"letter friend", "1:x:5:" + encoding + "\n"}, kelBaxBadLine{"blank line", "\n"},
                      kelBaxBadLine{"password of 257", "1:0:5:" + std::string(257, 'p') + "\n"},
                      kelBaxBadLine{"negative user", "1:0:-5:" + encoding + "\n"},
                      kelBaxBadLine{"zero byte in the password", "1:0:5:" + std::string("ab\0c", 4) + "\n"}));

TEST_F(kelBaxRequestsTest, WriterEndsEveryLineAndKeepsNoBackup) {
  writeFile("requesting.users", "1:0:5:" + encoding + "\n");
  // The record's order is user, friend, password, expiration: {5, 0, encoding, 1700000000} becomes
  // "1700000000:0:5:" and the password.
  const std::vector<kelBaxRequestDataType> list{{5, 0, encoding, 1700000000}, {6, 5, encoding, 1700000001}};
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(KelBaxWriteRequestsFile(list, &configuration_), kelBaxOk);
  }
  EXPECT_EQ(readFile("requesting.users"), "1700000000:0:5:" + encoding + "\n1700000001:5:6:" + encoding + "\n");
  EXPECT_EQ(modeOf("requesting.users"), 0600);
  // Neither a backup of the replaced file nor a temporary file may remain.
  EXPECT_EQ(entries(), std::set<std::string>{"requesting.users"});
  std::vector<kelBaxRequestDataType> readBack;
  ASSERT_EQ(KelBaxGetRequestList(&readBack, &configuration_), kelBaxOk);
  ASSERT_EQ(readBack.size(), 2u);
  EXPECT_EQ(readBack[1].userId, 6u);
  // An empty list empties the file but does not remove it.
  ASSERT_EQ(KelBaxWriteRequestsFile({}, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), "");
}

// An empty password reads back as empty: allowed (the refused ones are in the writers' table).
TEST_F(kelBaxRequestsTest, EmptyPasswordReadsBackAndIsWritten) {
  writeFile("requesting.users", "1:0:5:" + encoding + "\n");
  // The line still ends in a newline, without which the reader would refuse the empty password.
  ASSERT_EQ(KelBaxWriteRequestsFile({{5, 0, "", 1}}, &configuration_), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), "1:0:5:\n");
}

TEST_F(kelBaxRequestsTest, ArgumentsAndUncreatableFile) {
  std::vector<kelBaxRequestDataType> list;
  EXPECT_EQ(KelBaxGetRequestList(nullptr, &configuration_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetRequestList(&list, nullptr), kelBaxNullPointer);
  EXPECT_EQ(KelBaxWriteRequestsFile({}, nullptr), kelBaxNullPointer);
  configuration_.dataDirectory = path("missing") + "/";
  EXPECT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxCouldNotOpenFile);
  // A path that is not acceptable has its own code, distinct from a directory that is absent.
  configuration_.dataDirectory = "bad~dir/";
  EXPECT_EQ(KelBaxGetRequestList(&list, &configuration_), kelBaxInvalidFilePath);
}

} // namespace
