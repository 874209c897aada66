/*
 * Tests login, the comparison of confirmation fields, credential entry and password creation. The
 * login tests share a fixture that writes a users file and a requests file, then calls KelBaxLogin
 * through a helper that refills the secret, since a login wipes it. The prompt tests feed lines to
 * standard input through KelBaxRunWithoutTerminal and judge the return code, the printed prompts
 * and a report string filled by the callback. Much of the checking concerns order: which of
 * several problems is reported first, and what the caller's variables hold after a failure.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>
#include <vector>

#include "kelBaxAuthentication.h"
#include "kelBaxPasswords.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTestSupport.h"
#include "kelBaxTerminalPrompt.h"
#include "kelBaxTerminalTestSupport.h"

namespace {

// Builds a secret from plain text, for the places that need a kelBaxSecret rather than a string.
kelBaxSecret secretOf(const char *text) {
  kelBaxSecret secret;
  secret.assign(text);
  return secret;
}

// Looks at the whole buffer rather than just the length, because a secret that was only marked
// empty would still have its old characters behind the first zero byte.
bool isWiped(const kelBaxSecret &secret) {
  const char *buffer = secret.c_str();
  // The bound is inclusive: kelBaxCapacity + 1 bytes are read, the last one being the place of the
  // terminator after a secret of full length.
  for (std::size_t index = 0; index <= kelBaxSecret::kelBaxCapacity; ++index)
    if (buffer[index] != '\0')
      return false;
  return secret.empty();
}

// Produces a stored encoding with the code under test. It uses EXPECT_EQ because the ASSERT macros
// return without a value and so do not compile in a function returning a string; on failure the
// test is marked failed and continues.
std::string encode(const char *password, kelBaxCryptAlgorithmType algorithm) {
  const kelBaxSecret secret = secretOf(password);
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&secret, algorithm, &encoding), kelBaxOk);
  return encoding;
}

// Store shared by the login tests. GoogleTest builds a new fixture object for each test, so
// account_ starts out fresh and changes to configuration_ do not carry over.
class kelBaxLoginTest : public kelBaxDataDirectoryTest {
protected:
  void SetUp() override {
    kelBaxDataDirectoryTest::SetUp();
    // Line order matters to the test that inserts a broken line after the first account. The ids
    // skip 3, so an id is not the same as a line position from there on: sha.user is on the fourth
    // line but has id 4. Account 8 has an empty password field.
    writeFile("users", "0:admin.user:" + encode("adminPass1", kelBaxSha512) +
                           ":1:Admin User:admin@example.org\n"
                           "1:des.user:" +
                           encode("desPass1", kelBaxDes) +
                           ":2:Des User:des@example.org\n"
                           "2:md.user:" +
                           encode("md5Pass1", kelBaxMd5) +
                           ":3:Md User:md@example.org\n"
                           "4:sha.user:" +
                           encode("sha256Pass1", kelBaxSha256) +
                           ":4:Sha User:sha@example.org\n"
                           // Encodings made elsewhere (openssl passwd) of the password "secret".
                           "5:ref.des:abNANd1rDfiNc:2:Ref Des:rd@x\n"
                           "6:ref.md:$1$abcdef$8xWYR8OOgQ290cAuSlLIo.:2:Ref Md:rm@x\n"
                           "7:ref.sha:$5$abcdefghijklmnop$i7zHaTeYqXlesRXJ8dXj6o.MEFQdzfIJpJpcWAtszs6:2:Ref Sha:rs@x\n"
                           "8:invited.user::2:Invited User:inv@example.org\n"
                           "9:pending.user:" +
                           encode("pendPass1", kelBaxMd5) + ":4:Pending User:pend@example.org");
    // The third field, 9, is the id of pending.user and is what keeps that account waiting;
    // without this file the same login succeeds.
    writeFile("requesting.users", "1700000000:0:9:x\n");
  }

  // Refills secret_ before the call, since the previous login may have wiped it. account_ is
  // deliberately not reset, so what an earlier call stored there remains visible.
  kelBaxErrorType login(const char *nickname, const char *password) {
    secret_ = secretOf(password);
    return KelBaxLogin(nickname, &secret_, &configuration_, &account_);
  }

  kelBaxSecret secret_;
  kelBaxUserDataType account_;
};

struct loginCase {
  const char *nickname;
  const char *password;
  std::uint64_t userId;
  std::uint64_t profile;
};

// Prints the nickname only, which keeps the password out of the test output.
void PrintTo(const loginCase &c, std::ostream *out) { KelBaxPrintCaseText(c.nickname, out); }

class kelBaxLoginMethodTest : public kelBaxLoginTest, public ::testing::WithParamInterface<loginCase> {};

TEST_P(kelBaxLoginMethodTest, RightPasswordLogsInAndWrongOneDoesNot) {
  const loginCase &c = GetParam();
  // Marks a field that does not come from the users file, to show that a login fills in selected
  // fields instead of replacing the whole structure.
  account_.passwordConfirmation = "kept";
  ASSERT_EQ(login(c.nickname, c.password), kelBaxOk);
  EXPECT_TRUE(isWiped(secret_));
  EXPECT_EQ(account_.userId, c.userId);
  EXPECT_EQ(account_.nickname, c.nickname);
  EXPECT_EQ(account_.profile, c.profile);
  EXPECT_FALSE(account_.password.empty());
  EXPECT_FALSE(account_.name.empty());
  EXPECT_FALSE(account_.email.empty());
  EXPECT_EQ(account_.passwordConfirmation, "kept") << "other fields are not touched";

  kelBaxUserDataType before = account_;
  // Cleared after the successful login; otherwise the nickname from that login would still be
  // there and the check below could not tell whether the failed one wrote anything.
  account_ = kelBaxUserDataType{};
  EXPECT_EQ(login(c.nickname, "wrongPass1"), kelBaxIncorrectPassword);
  EXPECT_TRUE(isWiped(secret_));
  EXPECT_TRUE(account_.nickname.empty()) << "a failed login leaves the account untouched";
  (void)before;
}

// Covers SHA-512, DES, MD5 and SHA-256 with encodings made by this code, then DES, MD5 and SHA-256
// with encodings made elsewhere. The second group would catch an encoder and a checker that agree
// with each other but not with crypt.
INSTANTIATE_TEST_SUITE_P(Methods, kelBaxLoginMethodTest,
                         ::testing::Values(loginCase{"admin.user", "adminPass1", 0, 1},
                                           loginCase{"des.user", "desPass1", 1, 2},
                                           loginCase{"md.user", "md5Pass1", 2, 3},
                                           loginCase{"sha.user", "sha256Pass1", 4, 4},
                                           loginCase{"ref.des", "secret", 5, 2}, loginCase{"ref.md", "secret", 6, 2},
                                           loginCase{"ref.sha", "secret", 7, 2}));

// The lock is looked at after the password: a wrong password gives the same answer as for an
// unlocked account, so the lock is not revealed to someone who lacks the password.
TEST_F(kelBaxLoginTest, LockedAccountIsToldSoOnlyWithTheRightPassword) {
  // The first field, 2, is the id of md.user.
  writeFile("locked.users", "2:1700000000:0\n");
  EXPECT_EQ(login("md.user", "wrongPass1"), kelBaxIncorrectPassword);
  EXPECT_EQ(login("md.user", "md5Pass1"), kelBaxAccountLocked);
  EXPECT_TRUE(secret_.empty());
  EXPECT_EQ(account_.nickname, "");
  // Account 4 is not listed, so the lock on account 2 does not affect it.
  EXPECT_EQ(login("sha.user", "sha256Pass1"), kelBaxOk);
  // A lock file that cannot be read locks everybody out rather than nobody.
  writeFile("locked.users", "2:x:0\n");
  // The damaged line names account 2, yet account 4 is refused too, even with its right password.
  EXPECT_EQ(login("sha.user", "sha256Pass1"), kelBaxUserFileCorrupted);
}

TEST_F(kelBaxLoginTest, UnknownNicknamesAreNotFound) {
  EXPECT_EQ(login("nobody", "secret"), kelBaxUserNotFound);
  EXPECT_TRUE(isWiped(secret_));
  // Nicknames are compared with case: the password is right for admin.user, but the capitals make
  // it another nickname.
  EXPECT_EQ(login("Admin.User", "adminPass1"), kelBaxUserNotFound);
}

// Right and wrong passwords give the same code, which shows that the request is checked first. The
// secret is wiped on this early exit as well.
TEST_F(kelBaxLoginTest, PendingRequestComesBeforeThePassword) {
  EXPECT_EQ(login("pending.user", "pendPass1"), kelBaxUserAwaitingApproval);
  EXPECT_EQ(login("pending.user", "wrong"), kelBaxUserAwaitingApproval);
  EXPECT_TRUE(isWiped(secret_));
  EXPECT_TRUE(account_.nickname.empty());
}

// An empty stored encoding belongs to no known method, so the login ends with an algorithm error
// instead of kelBaxIncorrectPassword.
TEST_F(kelBaxLoginTest, InvitedAccountWithoutPassword) {
  EXPECT_EQ(login("invited.user", "anything"), kelBaxInvalidEncryptionAlgorithm);
}

// A missing requests file counts as having no requests, so account 9, refused in the test above,
// gets in with its password.
TEST_F(kelBaxLoginTest, MissingRequestsFileIsCreated) {
  std::filesystem::remove(path("requesting.users"));
  EXPECT_EQ(login("pending.user", "pendPass1"), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), "");
  // Octal 0600 means read and write for the owner and nothing for group or others.
  EXPECT_EQ(modeOf("requesting.users"), 0600);
}

// Shows that the file is read line by line and the search stops at the account it wants, so damage
// further down goes unnoticed by that login.
TEST_F(kelBaxLoginTest, CorruptedLinesBeforeTheAccountOnlyMatter) {
  const std::string content = readFile("users");
  // The first piece runs up to and including the first line end, so the broken line lands between
  // admin.user and des.user.
  writeFile("users",
            content.substr(0, content.find('\n') + 1) + "broken line\n" + content.substr(content.find('\n') + 1));
  EXPECT_EQ(login("des.user", "desPass1"), kelBaxUserFileCorrupted);
  EXPECT_EQ(login("admin.user", "adminPass1"), kelBaxOk);
}

// Goes through stored encodings that fail in different ways, each with its own code, so that a
// damaged entry is not mistaken for a wrong password.
TEST_F(kelBaxLoginTest, StoredEncodingThatCryptRefuses) {
  writeFile("users", "0:odd.user:a!NANd1rDfiNc:1:Odd User:odd@x\n");
  // Thirteen characters of which one is not a salt character: not recognised as DES.
  EXPECT_EQ(login("odd.user", "secret"), kelBaxInvalidEncryptionAlgorithm);
  // Starts like the MD5 prefix $1$ but lacks the second dollar sign, and the code reported is
  // about the salt rather than the algorithm.
  writeFile("users", "0:odd.user:$1x:1:Odd User:odd@x\n");
  EXPECT_EQ(login("odd.user", "secret"), kelBaxInvalidSalt);
  // The colon is also the field separator, so this line splits into seven fields instead of six
  // and is rejected as a record, before any password check.
  writeFile("users", "0:odd.user:$5$ab:cd:1:Odd User:odd@x\n");
  EXPECT_EQ(login("odd.user", "secret"), kelBaxUserFileCorrupted);
  writeFile("users", "0:odd.user:$5$a!b$xyz:1:Odd User:odd@x\n");
  EXPECT_EQ(login("odd.user", "secret"), kelBaxUnsupportedAlgorithm);
}

TEST_F(kelBaxLoginTest, ArgumentsAndFiles) {
  kelBaxSecret password = secretOf("secret");
  // One pointer is null in each of the four calls while the others are valid, so the code can be
  // traced to that argument.
  EXPECT_EQ(KelBaxLogin(nullptr, &password, &configuration_, &account_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxLogin("des.user", nullptr, &configuration_, &account_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxLogin("des.user", &password, nullptr, &account_), kelBaxNullPointer);
  EXPECT_EQ(KelBaxLogin("des.user", &password, &configuration_, nullptr), kelBaxNullPointer);
  // The name is acceptable but no such file exists, which gives a different code from the
  // malformed name further down.
  configuration_.usersDataFilename = "absent";
  EXPECT_EQ(login("des.user", "desPass1"), kelBaxCouldNotOpenFile);
  // The name itself is refused, so the result is not the code for a file that cannot be opened.
  configuration_.usersDataFilename = "bad~name";
  EXPECT_EQ(login("des.user", "desPass1"), kelBaxInvalidFileName);
}

// Holds the three confirmation values; the values they are compared with are fixed in the test
// body.
struct validationCase {
  const char *passwordConfirmation;
  const char *nameConfirmation;
  const char *emailConfirmation;
  kelBaxErrorType expected;
};

void PrintTo(const validationCase &c, std::ostream *out) { *out << "code " << c.expected; }

class kelBaxValidateUserInformationTest : public ::testing::TestWithParam<validationCase> {};

// The pairs are compared as password, name, email, and the first difference decides the code.
TEST_P(kelBaxValidateUserInformationTest, ComparesThePairsInOrder) {
  const validationCase &c = GetParam();
  kelBaxUserDataType account;
  account.password = "$6$enc";
  account.name = "Alfa Bravo";
  account.email = "a@b.org";
  account.passwordConfirmation = c.passwordConfirmation;
  account.nameConfirmation = c.nameConfirmation;
  account.emailConfirmation = c.emailConfirmation;
  EXPECT_EQ(KelBaxValidateUserInformation(&account), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, kelBaxValidateUserInformationTest,
                         ::testing::Values(validationCase{"$6$enc", "Alfa Bravo", "a@b.org", kelBaxOk},
                                           validationCase{"$6$other", "Other", "x@y", kelBaxInvalidPassword},
                                           validationCase{"$6$enc", "alfa bravo", "x@y", kelBaxInvalidName},
                                           validationCase{"$6$enc", "Alfa Bravo", "A@b.org", kelBaxInvalidEmail}));

// In a fresh structure both sides of each pair are empty and therefore equal: this function checks
// agreement, not whether anything was filled in.
TEST(kelBaxValidateUserInformation, EmptyPasswordsAreEqual) {
  kelBaxUserDataType account;
  EXPECT_EQ(KelBaxValidateUserInformation(&account), kelBaxOk);
  EXPECT_EQ(KelBaxValidateUserInformation(nullptr), kelBaxNullPointer);
}

// Credential entry without a terminal: both lines come from standard input.
struct credentialCase {
  std::string input;
  // Held as a number and cast in the test: 0 gives the English prompts, 1 the Portuguese ones.
  int language;
  kelBaxErrorType expected;
  std::string output;    // prompts printed
  std::string remaining; // input left unread afterwards
};

// Gives the size instead of the text, since the inputs contain line ends and passwords.
void PrintTo(const credentialCase &c, std::ostream *out) {
  *out << "input of " << c.input.size() << " bytes, language " << c.language << ", code " << c.expected;
}

class kelBaxCliAskUserCredentialsTest : public ::testing::TestWithParam<credentialCase> {};

TEST_P(kelBaxCliAskUserCredentialsTest, PromptsReadsAndChecks) {
  const credentialCase &c = GetParam();
  // The callback passes its findings back through report and its return value, which are read
  // afterwards as outcome.report and outcome.code().
  const kelBaxTestChildResult outcome = KelBaxRunWithoutTerminal(c.input, [&](std::string &report) {
    // Both variables start as "before", so the report shows which of them the call wrote.
    std::string nickname = "before";
    kelBaxSecret password = secretOf("before");
    const kelBaxErrorType code =
        KelBaxCliAskUserCredentials(&nickname, &password, static_cast<kelBaxLanguageType>(c.language));
    std::string rest;
    // Reads whatever the call left on standard input, which shows how many lines it consumed. This
    // has to happen in the callback, where that input is available.
    while (KelBaxReadStandardInputLine(10000, &rest) == kelBaxPromptLineRead)
      report += rest + "\n";
    report = nickname + "|" + std::string(password.view()) + "|" + report;
    return static_cast<int>(code);
  });
  EXPECT_EQ(outcome.code(), c.expected);
  EXPECT_EQ(outcome.output, c.output);
  // Without a line end, find returns npos and substr takes the whole input, here the empty one.
  const std::string nicknameLine = c.input.substr(0, c.input.find('\n'));
  // For "alfa.bravo\nsecret1\nmore\n" the first line end is at 10, so the password starts at 11
  // and, with the next line end at 18, is 7 long. For empty input npos + 1 wraps to 0, which is
  // still a valid start for substr.
  const std::size_t passwordStart = c.input.find('\n') + 1;
  const std::string passwordLine = c.input.substr(passwordStart, c.input.find('\n', passwordStart) - passwordStart);
  // Success stores both values. A refused password leaves the nickname stored but the secret
  // unchanged, so "abcde" gives "alfa.bravo|before|more\n". A refused nickname leaves both as they
  // were.
  const std::string expectedReport =
      c.expected == kelBaxOk
          ? nicknameLine + "|" + passwordLine + "|" + c.remaining
          : (c.expected == kelBaxInvalidPassword ? nicknameLine : std::string("before")) + "|before|" + c.remaining;
  EXPECT_EQ(outcome.report, expectedReport);
}

// Both prompts follow each other without a line end. When the nickname is refused only the first
// may appear, which is why it also exists alone.
const std::string englishBoth = "Inform your nickname: Inform your password: ";
const std::string englishNickname = "Inform your nickname: ";

// Lengths are tested at the edge: 32 characters pass and 33 fail, for nickname and password alike.
// A refused password line has still been consumed, so "more" is what remains. Input that ends
// before the password line counts as an invalid password.
INSTANTIATE_TEST_SUITE_P(
    Inputs, kelBaxCliAskUserCredentialsTest,
    ::testing::Values(
        credentialCase{"alfa.bravo\nsecret1\nmore\n", 0, kelBaxOk, englishBoth, "more\n"},
        credentialCase{"alfa.bravo\nsecret1\n", 1, kelBaxOk, "Informe seu apelido: Digite sua senha: ", ""},
        credentialCase{std::string(32, 'a') + "\n" + std::string(32, 'p') + "\n", 0, kelBaxOk, englishBoth, ""},
        // Refused nicknames: the password is not asked for and its line stays unread.
        credentialCase{std::string(33, 'a') + "\nsecret1\n", 0, kelBaxInvalidNickname, englishNickname, "secret1\n"},
        credentialCase{"alfa bravo\nsecret1\n", 0, kelBaxInvalidNickname, englishNickname, "secret1\n"},
        credentialCase{"\nsecret1\n", 0, kelBaxInvalidNickname, englishNickname, "secret1\n"},
        credentialCase{"", 0, kelBaxInvalidNickname, englishNickname, ""},
        credentialCase{"alfa.bravo\nabcde\nmore\n", 0, kelBaxInvalidPassword, englishBoth, "more\n"},
        credentialCase{"alfa.bravo\n" + std::string(33, 'p') + "\nmore\n", 0, kelBaxInvalidPassword, englishBoth,
                       "more\n"},
        credentialCase{"alfa.bravo\nsecret 1\n", 0, kelBaxInvalidPassword, englishBoth, ""},
        credentialCase{"alfa.bravo\n", 0, kelBaxInvalidPassword, englishBoth, ""}));

TEST(kelBaxCliAskUserCredentials, MissingArguments) {
  kelBaxSecret password;
  std::string nickname;
  EXPECT_EQ(KelBaxCliAskUserCredentials(nullptr, &password, kelBaxEnglish), kelBaxNullPointer);
  EXPECT_EQ(KelBaxCliAskUserCredentials(&nickname, nullptr, kelBaxEnglish), kelBaxNullPointer);
}

struct creationCase {
  std::string input;
  // An int rather than the enumeration, so that a value which is no accepted method, such as 2 in
  // the cases below, can be passed through a cast.
  int algorithm;
  kelBaxErrorType expected;
};

void PrintTo(const creationCase &c, std::ostream *out) {
  *out << "input of " << c.input.size() << " bytes, method " << c.algorithm << ", code " << c.expected;
}

class kelBaxCreatePasswordTest : public ::testing::TestWithParam<creationCase> {};

TEST_P(kelBaxCreatePasswordTest, PromptsTwiceComparesAndEncodes) {
  const creationCase &c = GetParam();
  kelBaxConfigurationOptionsType configuration;
  configuration.defaultEncodingAlgorithm = static_cast<kelBaxCryptAlgorithmType>(c.algorithm);
  const kelBaxTestChildResult outcome = KelBaxRunWithoutTerminal(c.input, [&](std::string &report) {
    // Starts non-empty so that a refused creation has to clear it; leaving it alone would show up
    // as "stale" in the report.
    std::string result = "stale";
    const kelBaxErrorType code = KelBaxCreatePassword(&result, kelBaxEnglish, &configuration);
    report = result;
    return static_cast<int>(code);
  });
  EXPECT_EQ(outcome.code(), c.expected);
  // The first prompt is 31 characters long. Just this part is compared for all cases, because a
  // refusal may come before or after the second prompt.
  EXPECT_EQ(outcome.output.substr(0, 31), "Inform the new user's password:");
  if (c.expected != kelBaxOk) {
    EXPECT_EQ(outcome.report, "") << "the result stays cleared";
    return;
  }
  // A successful run must have printed both prompts, in this order and with nothing between or
  // after them.
  EXPECT_EQ(outcome.output, "Inform the new user's password:Confirm the new user's password:");
  kelBaxCryptAlgorithmType algorithm = kelBaxDes;
  ASSERT_EQ(KelBaxGetCryptAlgorithm(outcome.report.c_str(), &algorithm), kelBaxOk);
  EXPECT_EQ(algorithm, c.algorithm);
  const std::string typed = c.input.substr(0, c.input.find('\n'));
  const kelBaxSecret password = secretOf(typed.c_str());
  // The encoding is not compared with a fixed text. Its method is recognised from its form, and
  // the typed password must then be accepted against it.
  EXPECT_EQ(KelBaxCheckPassword(&password, outcome.report.c_str()), kelBaxOk);
}

// Besides mismatch and method errors, the cases cover passwords that are too short and too long
// even though both entries agree. In the last one input ends after the first entry, which is
// reported as a mismatch.
INSTANTIATE_TEST_SUITE_P(Inputs, kelBaxCreatePasswordTest,
                         ::testing::Values(creationCase{"newPass1\nnewPass1\n", kelBaxSha512, kelBaxOk},
                                           creationCase{"newPass1\nnewPass1\n", kelBaxDes, kelBaxOk},
                                           creationCase{"newPass1\nnewPass1\n", kelBaxMd5, kelBaxOk},
                                           creationCase{"newPass1\nnewPass2\n", kelBaxSha512, kelBaxPasswordsDontMatch},
                                           creationCase{"abc\nabc\n", kelBaxSha512, kelBaxInvalidPassword},
                                           creationCase{"newPass1\nnewPass1\n", 2, kelBaxInvalidEncryptionAlgorithm},
                                           creationCase{std::string(300, 'p') + "\n" + std::string(300, 'p') + "\n",
                                                        kelBaxSha512, kelBaxInvalidPassword},
                                           creationCase{"newPass1\n", kelBaxSha512, kelBaxPasswordsDontMatch}));

// Uses a configuration with its default values, so this also shows that the default encoding
// method is one that works.
TEST(kelBaxCreatePassword, PortuguesePromptsAndArguments) {
  kelBaxConfigurationOptionsType configuration;
  const kelBaxTestChildResult outcome = KelBaxRunWithoutTerminal("newPass1\nnewPass1\n", [&](std::string &) {
    std::string result;
    return static_cast<int>(KelBaxCreatePassword(&result, kelBaxPortuguese, &configuration));
  });
  EXPECT_EQ(outcome.code(), kelBaxOk);
  EXPECT_EQ(outcome.output, "Informe a senha do novo usuario:Confirme a senha do novo usuario:");
  std::string result;
  // These calls run directly in the test, without prepared input, since a null argument is
  // answered with an error code.
  EXPECT_EQ(KelBaxCreatePassword(nullptr, kelBaxEnglish, &configuration), kelBaxNullPointer);
  EXPECT_EQ(KelBaxCreatePassword(&result, kelBaxEnglish, nullptr), kelBaxNullPointer);
}

} // namespace
