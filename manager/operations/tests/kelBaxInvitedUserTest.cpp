// What the accept and reject commands and the invitation page prepare before the operation.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>

#include "kelBaxInvitedUser.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxPasswords.h"

using namespace kelBaxOperationsTest;

namespace {

// One typed temporary password and the code the check must return for it.
struct temporaryCase {
  const char *typed;
  kelBaxErrorType expected;
};

// Found by argument-dependent lookup, so it must stay in the namespace of temporaryCase; without
// it a failing case would be reported as the raw bytes of the struct.
void PrintTo(const temporaryCase &c, std::ostream *out) { KelBaxPrintCaseText(c.typed, out); }

class kelBaxCheckTemporaryPasswordTest : public testing::TestWithParam<temporaryCase> {};

TEST_P(kelBaxCheckTemporaryPasswordTest, TakesOnlyWhatAPasswordCouldBe) {
  const kelBaxSecret typed = secret(GetParam().typed);
  EXPECT_EQ(KelBaxCheckTemporaryPassword(&typed), GetParam().expected);
}

// The length limits are pinned from both sides: 6 characters ("abc123") pass and 5 fail, 32 digits
// pass and 33 fail. The colon is refused at a legal length, as is the blank; a colon also
// separates the fields of a users-file line.
INSTANTIATE_TEST_SUITE_P(Typed, kelBaxCheckTemporaryPasswordTest,
                         testing::Values(temporaryCase{"Tmp4Bruno.Costa!", kelBaxOk}, temporaryCase{"abc123", kelBaxOk},
                                         temporaryCase{"abc12", kelBaxInvalidPassword},
                                         temporaryCase{"", kelBaxInvalidPassword},
                                         temporaryCase{"12345678901234567890123456789012", kelBaxOk},
                                         temporaryCase{"123456789012345678901234567890123", kelBaxInvalidPassword},
                                         temporaryCase{"with blank", kelBaxInvalidPassword},
                                         temporaryCase{"colon:inside", kelBaxInvalidPassword}));

class kelBaxInvitedUserTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // The invited account is the one with an empty password field. It sits on the second line, so
    // a lookup has to get past ana.lima to reach it.
    writeFile("users", joinLines({userLine(0, "ana.lima", encode("segredo1"), 1, "Ana Maria Lima", "ana@x.org"),
                                  userLine(4, "bruno.costa", "", 3, "Bruno Alves Costa", "bruno@y.net")}));
  }
};

TEST_F(kelBaxInvitedUserTest, CopiesTheAccountWithItsConfirmationsAndNoPassword) {
  kelBaxUserDataType invited;
  // Filled beforehand so that the empty password expected below can only come from the call.
  invited.password = "left over";
  ASSERT_EQ(KelBaxGetInvitedUser(&configuration, "bruno.costa", &invited), kelBaxOk);
  EXPECT_EQ(invited.userId, 4u);
  EXPECT_EQ(invited.nickname, "bruno.costa");
  EXPECT_EQ(invited.name, "Bruno Alves Costa");
  EXPECT_EQ(invited.nameConfirmation, "Bruno Alves Costa");
  EXPECT_EQ(invited.email, "bruno@y.net");
  EXPECT_EQ(invited.emailConfirmation, "bruno@y.net");
  EXPECT_EQ(invited.password, "");
  // Bruno's line says profile 3, yet the copy must show 0: the profile is not carried over.
  EXPECT_EQ(invited.profile, 0u);
}

TEST_F(kelBaxInvitedUserTest, AnUnknownOrEmptyNicknameIsNoInvitationAndLeavesTheRecord) {
  // A different case and a mere prefix of bruno.costa both count as unknown.
  for (const char *nickname : {"Bruno.Costa", "", "bruno"}) {
    kelBaxUserDataType invited;
    invited.nickname = "kept";
    EXPECT_EQ(KelBaxGetInvitedUser(&configuration, nickname, &invited), kelBaxInvitationNotFound) << nickname;
    EXPECT_EQ(invited.nickname, "kept");
  }
}

TEST_F(kelBaxInvitedUserTest, TheUsersFilesFailureComesFirst) {
  writeFile("users", "not a line of the users file");
  kelBaxUserDataType invited;
  // With a readable file the empty nickname gives kelBaxInvitationNotFound, so this result shows
  // that the file is judged first.
  EXPECT_EQ(KelBaxGetInvitedUser(&configuration, "", &invited), kelBaxUserFileCorrupted);
  // The file is still corrupted here, so the null check has to come before the read.
  EXPECT_EQ(KelBaxGetInvitedUser(nullptr, "bruno.costa", &invited), kelBaxNullPointer);
}

TEST_F(kelBaxInvitedUserTest, TheNewPasswordIsComparedThenEncodedWithTheConfiguredMethod) {
  kelBaxUserDataType invited;
  const kelBaxSecret chosen = secret("novaSenha1");
  const kelBaxSecret other = secret("novaSenha2");
  EXPECT_EQ(KelBaxSetInvitedUserPassword(&configuration, &chosen, &other, &invited), kelBaxPasswordsDontMatch);
  const kelBaxSecret tooShort = secret("abc");
  // The same secret goes in twice to get through the comparison, which leaves its length of 3 as
  // the reason for refusal.
  EXPECT_EQ(KelBaxSetInvitedUserPassword(&configuration, &tooShort, &tooShort, &invited), kelBaxInvalidPassword);
  EXPECT_EQ(invited.password, "");

  // The encode helper defaults to SHA-512; choosing MD5 here makes the "$1$" prefix below evidence
  // that the configuration was followed.
  configuration.defaultEncodingAlgorithm = kelBaxMd5;
  ASSERT_EQ(KelBaxSetInvitedUserPassword(&configuration, &chosen, &chosen, &invited), kelBaxOk);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(invited.password.rfind("$1$", 0), 0u) << invited.password;
  EXPECT_EQ(invited.passwordConfirmation, invited.password);
  EXPECT_EQ(KelBaxCheckPassword(&chosen, invited.password.c_str()), kelBaxOk);
}

} // namespace
