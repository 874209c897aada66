// No writer of the small data files puts a zero byte into a file: a text field holding one cannot
// be written as it stands, so its record is refused as one that would not read back. The e-mail
// changes reader lets such a field through, so there the writer's refusal is the only guard.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "kelBaxEmailChanges.h"
#include "kelBaxInvitations.h"
#include "kelBaxRequests.h"

namespace {

const std::string zeroed("ab\0cd", 5);

struct kelBaxZeroByteCase {
  const char *field;
  // A writer given a record whose field holds a zero byte, writing into content.
  std::function<kelBaxErrorType(std::string *content)> write;
};

void PrintTo(const kelBaxZeroByteCase &zeroCase, std::ostream *out) { *out << zeroCase.field; }

class kelBaxZeroByteWritersTest : public ::testing::TestWithParam<kelBaxZeroByteCase> {};

TEST_P(kelBaxZeroByteWritersTest, RecordIsRefusedAndNothingWritten) {
  std::string content = "untouched\n";
  EXPECT_EQ(GetParam().write(&content), kelBaxInvalidUserData);
  EXPECT_EQ(content, "untouched\n");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, kelBaxZeroByteWritersTest,
    ::testing::Values(
        kelBaxZeroByteCase{"invitation password, last line unended",
                           [](std::string *content) {
                             return KelBaxBuildInvitationsFileContent({{1, zeroed, 2}}, false, content);
                           }},
        kelBaxZeroByteCase{"invitation password, every line ended",
                           [](std::string *content) {
                             return KelBaxBuildInvitationsFileContent({{1, "x", 2}, {3, zeroed, 4}}, true, content);
                           }},
        kelBaxZeroByteCase{"appended invitation password",
                           [](std::string *content) {
                             return KelBaxAppendInvitationToContent({1, zeroed, 2}, content);
                           }},
        kelBaxZeroByteCase{"request password",
                           [](std::string *content) {
                             kelBaxRequestDataType request;
                             request.userId = 5;
                             request.password = zeroed;
                             return KelBaxBuildRequestsFileContent({request}, content);
                           }},
        kelBaxZeroByteCase{"new e-mail address",
                           [](std::string *content) {
                             return KelBaxFormatEmailChangesFile({{1, std::string("a\0@b.org", 8), "key", 9}}, content);
                           }},
        kelBaxZeroByteCase{"key encoding", [](std::string *content) {
                             return KelBaxFormatEmailChangesFile({{1, "a@b.org", zeroed, 9}}, content);
                           }}));

} // namespace
