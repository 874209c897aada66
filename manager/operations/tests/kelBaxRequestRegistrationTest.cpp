#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "kelBaxBuildSettings.h"
#include "kelBaxRegistrationTestSupport.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxRequests.h"

using namespace kelBaxOperationsTest;

namespace {

const std::string adminLine =
    userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "admin@example.org");
const std::string friendLine =
    userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "carla@friends.example");
const char friendAddress[] = "carla@friends.example";

class kelBaxRequestRegistrationTest : public kelBaxOperationsFixture {
protected:
  // Starts with the placeholder id 777. A test that still sees 777 afterwards knows that no
  // account was stored; a stored one puts the real id here, even if the mail then fails.
  kelBaxUserDataType newcomer =
      kelBaxTestNewcomer("joao.silva", "Joao Pedro Silva", "joao@newcomers.example", kelBaxTestEncodingA);

  // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
  // read the list may be short or empty, so a caller has to check its size before indexing.
  std::vector<kelBaxUserDataType> users() const {
    std::vector<kelBaxUserDataType> list;
    EXPECT_EQ(KelBaxGetUsers(&list, &configuration), kelBaxOk);
    return list;
  }

  std::vector<kelBaxRequestDataType> requests() const {
    std::vector<kelBaxRequestDataType> list;
    EXPECT_EQ(KelBaxGetRequestList(&list, &configuration), kelBaxOk);
    return list;
  }
};

TEST_F(kelBaxRequestRegistrationTest, StoresTheRequestAndTheAccountAndMailsTheFriend) {
  const std::string before = joinLines({adminLine, friendLine});
  writeFile("users", before);
  // The percent signs must reach the subject unchanged, which they would not if the name were used
  // as a format string.
  configuration.projectName = "Kel Bax 100% %s";
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();

  // The expiry depends on the clock during the call, so it cannot be known beforehand. Times taken
  // before and after enclose it: it must lie from start + 604800 to end + 604800, where 604800 is
  // seven days of 86400 seconds.
  const auto start = static_cast<std::uint64_t>(std::time(nullptr));
  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxOk);
  const auto end = static_cast<std::uint64_t>(std::time(nullptr));

  EXPECT_EQ(newcomer.userId, 2u);
  EXPECT_EQ(readFile("users"),
            joinLines({adminLine, friendLine,
                       "2:joao.silva:" + kelBaxTestEncodingA + ":4:Joao Pedro Silva:joao@newcomers.example"}));
  EXPECT_EQ(readFile("users.backup"), before);

  const std::vector<kelBaxRequestDataType> stored = requests();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].userId, 2u);
  EXPECT_EQ(stored[0].friendId, 1u);
  EXPECT_EQ(stored[0].password, kelBaxTestEncodingA);
  EXPECT_GE(stored[0].expirationTime, start + 604800);
  EXPECT_LE(stored[0].expirationTime, end + 604800);
  EXPECT_EQ(readFile("requesting.users"), kelBaxTestRequestLine(stored[0].expirationTime, 1, 2, kelBaxTestEncodingA));
  // Both files hold password encodings, so they are readable and writable by their owner alone.
  EXPECT_EQ(modeOf("requesting.users"), 0600);
  EXPECT_EQ(modeOf("users"), 0600);

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{friendAddress});
  EXPECT_EQ(mails[0].mailFrom, kelBaxSenderAddress);
  EXPECT_EQ(mails[0].helo, "friends.example");
  const mailParts mail = splitMail(mails[0].data);
  EXPECT_EQ(mail.header("Subject"), "Kel Bax 100% %s");
  EXPECT_EQ(mail.header("To"), friendAddress);
  // The newcomer is named by full name, never by nickname. The final "\n" is the line end that SMTP
  // puts after the last line.
  EXPECT_EQ(mail.body, "Hi,\n"
                       "user Joao Pedro Silva has requested to register on the system. Please approve his request.\n"
                       "\n"
                       "Ola,\n"
                       "o usuario Joao Pedro Silva solicitou cadastro no sistema. Por favor, aprove ou nao sua "
                       "solicitacao.\n"
                       "\n"
                       "Hallo,\n"
                       "Benutzer Joao Pedro Silva hat angefordert, auf dem System zu registrieren. Bitte genehmigen "
                       "Sie Ihre Anfrage.\n");
  EXPECT_TRUE(strayFiles({"users", "users.backup", "requesting.users", "kelBaxDataFiles.lock"}).empty());
}

TEST_F(kelBaxRequestRegistrationTest, TheNewAccountCannotLogInWhileItsRequestIsPending) {
  writeFile("users", joinLines({adminLine, friendLine}));
  startMailCatcher();
  // A real encoding of the password is needed: with a made-up one the login could be refused for
  // the password and prove nothing about the pending request.
  newcomer = kelBaxTestNewcomer("joao.silva", "Joao Pedro Silva", "joao@newcomers.example", encode("joaoSecret1"));
  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxOk);
  EXPECT_EQ(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), kelBaxUserAwaitingApproval);
}

// ids are the accounts in the file, ascending and not empty, since the last one serves as the
// friend; idsAfter is the full order expected once newId is placed.
struct idRuleCase {
  std::vector<std::uint64_t> ids;
  std::uint64_t newId;
  std::vector<std::uint64_t> idsAfter;
};

void PrintTo(const idRuleCase &rule, std::ostream *out) {
  *out << "ids";
  for (const std::uint64_t id : rule.ids)
    *out << " " << id;
}

class kelBaxRegistrationIdRuleTest : public kelBaxRequestRegistrationTest,
                                     public ::testing::WithParamInterface<idRuleCase> {};

// The newcomer takes the highest free id of the first gap and is placed inside it.
TEST_P(kelBaxRegistrationIdRuleTest, TakesTheHighestFreeIdOfTheFirstGap) {
  std::vector<std::string> lines;
  for (const std::uint64_t id : GetParam().ids)
    lines.push_back(userLine(id, "user.n" + std::string(id + 1, 'x'), kelBaxTestEncodingB, 2, "Some Body Else",
                             "user" + std::to_string(id) + "@example.org"));
  writeFile("users", joinLines(lines));
  startMailCatcher();
  // The friend is the last of the existing accounts. Where the newcomer is put in before it, the
  // stored friendId also shows that the insertion renumbered nobody.
  const std::string friendOf = "user" + std::to_string(GetParam().ids.back()) + "@example.org";

  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendOf.c_str(), &newcomer), kelBaxOk);
  EXPECT_EQ(newcomer.userId, GetParam().newId);
  std::vector<std::uint64_t> idsAfter;
  for (const kelBaxUserDataType &account : users()) {
    idsAfter.push_back(account.userId);
    if (account.userId == GetParam().newId) {
      EXPECT_EQ(account.nickname, "joao.silva");
    }
  }
  EXPECT_EQ(idsAfter, GetParam().idsAfter);
  const std::vector<kelBaxRequestDataType> stored = requests();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].userId, GetParam().newId);
  EXPECT_EQ(stored[0].friendId, GetParam().ids.back());
}

// With ids 0, 1 and 4 the first gap is 2 to 3, and its highest id, 3, is one below the account
// that ends the gap. With 0, 2, 3 and 5 the later gap at 4 is ignored and 1 is taken. Without a
// gap the id is one past the last: 0, 1, 2 gives 3.
INSTANTIATE_TEST_SUITE_P(Gaps, kelBaxRegistrationIdRuleTest,
                         ::testing::Values(idRuleCase{{0}, 1, {0, 1}}, idRuleCase{{0, 1, 2}, 3, {0, 1, 2, 3}},
                                           idRuleCase{{0, 1, 3}, 2, {0, 1, 2, 3}},
                                           idRuleCase{{0, 1, 4}, 3, {0, 1, 3, 4}},
                                           idRuleCase{{0, 2, 3, 5}, 1, {0, 1, 2, 3, 5}},
                                           idRuleCase{{0, 1, 2, 7, 9}, 6, {0, 1, 2, 6, 7, 9}},
                                           // The first account's own id is not a gap.
                                           idRuleCase{{3, 4, 8}, 7, {3, 4, 7, 8}}, idRuleCase{{5}, 6, {5, 6}}));

TEST_F(kelBaxRequestRegistrationTest, AppendsTheRequestAfterThePendingOnesAndKeepsThem) {
  writeFile("users", joinLines({adminLine, friendLine,
                                userLine(4, "ana.lima", kelBaxTestEncodingB, 4, "Ana Paula Lima", "ana@x.org")}));
  // An old request long past its expiry still counts as pending and is kept as it is.
  const std::string pending =
      kelBaxTestRequestLine(1000, 0, 4, kelBaxTestEncodingB) + kelBaxTestRequestLine(99999999999, 1, 9, "$1$x$y");
  // The second line names user 9, who has no account; such a request is neither refused nor
  // dropped.
  writeFile("requesting.users", pending);
  startMailCatcher();

  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxOk);
  EXPECT_EQ(newcomer.userId, 3u);
  const std::string after = readFile("requesting.users");
  // A file shorter than pending would make the second substr throw and end the test without a
  // useful message.
  ASSERT_GT(after.size(), pending.size());
  EXPECT_EQ(after.substr(0, pending.size()), pending);
  const std::vector<kelBaxRequestDataType> stored = requests();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(after.substr(pending.size()), kelBaxTestRequestLine(stored[2].expirationTime, 1, 3, kelBaxTestEncodingA));
}

TEST_F(kelBaxRequestRegistrationTest, TheLastAccountWithTheAddressIsTheFriend) {
  // Accounts 1 and 2 share the address, and 2 must be stored as the friend: an earlier match does
  // not settle it, the later one wins. The shared address still gets a single mail.
  writeFile("users", joinLines({adminLine, friendLine,
                                userLine(2, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", friendAddress)}));
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxOk);
  const std::vector<kelBaxRequestDataType> stored = requests();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].friendId, 2u);
  ASSERT_EQ(catcher.messages().size(), 1u);
}

// Unlike an addition, a registration does not refuse an address that another account has; and a
// nickname differing only in letter case is another nickname.
TEST_F(kelBaxRequestRegistrationTest, AcceptsAKnownAddressAndANicknameOfOtherCase) {
  writeFile("users", joinLines({adminLine, friendLine}));
  startMailCatcher();
  newcomer = kelBaxTestNewcomer("Carla.Souza", "Carla Maria Souza", friendAddress, kelBaxTestEncodingA);
  ASSERT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxOk);
  EXPECT_EQ(newcomer.userId, 2u);
  EXPECT_EQ(users().size(), 3u);
}

struct refusalCase {
  const char *label;
  std::string friendEmail;
  std::string nickname;
  kelBaxErrorType code;
};

void PrintTo(const refusalCase &refusal, std::ostream *out) { KelBaxPrintCaseText(refusal.label, out); }

class kelBaxRegistrationRefusalTest : public kelBaxRequestRegistrationTest,
                                      public ::testing::WithParamInterface<refusalCase> {};

TEST_P(kelBaxRegistrationRefusalTest, ChangesNothing) {
  const std::string before = joinLines({adminLine, friendLine});
  writeFile("users", before);
  const std::string pending = kelBaxTestRequestLine(5, 0, 7, kelBaxTestEncodingB);
  writeFile("requesting.users", pending);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  newcomer.nickname = GetParam().nickname;

  EXPECT_EQ(KelBaxRequestRegistration(&configuration, GetParam().friendEmail.c_str(), &newcomer), GetParam().code);
  EXPECT_EQ(newcomer.userId, 777u);
  EXPECT_EQ(readFile("users"), before);
  EXPECT_EQ(readFile("requesting.users"), pending);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());
}

// Address and nickname are compared case-sensitively: Carla@ does not find carla@. The last case
// fails both checks, and the nickname's code is the one returned.
INSTANTIATE_TEST_SUITE_P(
    Refusals, kelBaxRegistrationRefusalTest,
    ::testing::Values(refusalCase{"UnknownFriend", "nobody@friends.example", "joao.silva", kelBaxUserNotFound},
                      refusalCase{"FriendOfOtherCase", "Carla@friends.example", "joao.silva", kelBaxUserNotFound},
                      refusalCase{"NicknameTaken", friendAddress, "carla.souza", kelBaxNicknameAlreadyExists},
                      // A taken nickname is found while the accounts are read, before the friend is missed.
                      refusalCase{"NicknameTakenAndUnknownFriend", "nobody@x.org", "admin.user",
                                  kelBaxNicknameAlreadyExists}),
    [](const ::testing::TestParamInfo<refusalCase> &named) { return std::string(named.param.label); });

struct confirmationCase {
  const char *label;
  bool password;
  bool name;
  bool email;
  kelBaxErrorType code;
};

void PrintTo(const confirmationCase &confirmation, std::ostream *out) { KelBaxPrintCaseText(confirmation.label, out); }

class kelBaxRegistrationConfirmationTest : public kelBaxRequestRegistrationTest,
                                           public ::testing::WithParamInterface<confirmationCase> {};

// The confirmations are compared before any file is looked at (not even the lock file is made).
TEST_P(kelBaxRegistrationConfirmationTest, RefusesADifferingConfirmationBeforeTouchingAnyFile) {
  // Each changed value is close to the real one: the name differs in its last letter and the
  // address lacks its last letter, so comparing lengths or a common start would not do.
  if (GetParam().password)
    newcomer.passwordConfirmation = kelBaxTestEncodingB;
  if (GetParam().name)
    newcomer.nameConfirmation = "Joao Pedro Silvb";
  if (GetParam().email)
    newcomer.emailConfirmation = "joao@newcomers.exampl";
  // No users file exists here. A call that opened the store first would return
  // kelBaxCouldNotOpenFile instead, so the code alone shows that the comparison comes earlier.
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), GetParam().code);
  EXPECT_TRUE(strayFiles({}).empty());
}

// PasswordFirst sets all three flags and expects the password's code, so the password is compared
// before the other two; no case fixes the order of name and address.
INSTANTIATE_TEST_SUITE_P(Confirmations, kelBaxRegistrationConfirmationTest,
                         ::testing::Values(confirmationCase{"Password", true, false, false, kelBaxInvalidPassword},
                                           confirmationCase{"Name", false, true, false, kelBaxInvalidName},
                                           confirmationCase{"Email", false, false, true, kelBaxInvalidEmail},
                                           confirmationCase{"PasswordFirst", true, true, true, kelBaxInvalidPassword}),
                         [](const ::testing::TestParamInfo<confirmationCase> &named) {
                           return std::string(named.param.label);
                         });

TEST_F(kelBaxRequestRegistrationTest, MissingArgumentsGiveNullPointer) {
  EXPECT_EQ(KelBaxRequestRegistration(nullptr, friendAddress, &newcomer), kelBaxNullPointer);
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, nullptr, &newcomer), kelBaxNullPointer);
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, nullptr), kelBaxNullPointer);
  EXPECT_TRUE(strayFiles({}).empty());
}

TEST_F(kelBaxRequestRegistrationTest, UnreadableOrEmptyStoreIsReported) {
  // One test walks through three states of the store: no users file, an empty one, and a good one
  // beside a requests file whose line has three fields instead of four. Missing and empty are told
  // apart, and neither makes the call fill in the file.
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxCouldNotOpenFile);
  EXPECT_FALSE(exists("users"));
  writeFile("users", "");
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxSystemNotConfigured);
  EXPECT_EQ(readFile("users"), "");
  writeFile("users", adminLine);
  writeFile("requesting.users", "5:0:1\n");
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxUserFileCorrupted);
  EXPECT_EQ(readFile("requesting.users"), "5:0:1\n");
  EXPECT_EQ(readFile("users"), adminLine);
}

TEST_F(kelBaxRequestRegistrationTest, ARefusedMailGivesCouldNotSendEmailAndUndoesNothing) {
  writeFile("users", joinLines({adminLine, friendLine}));
  // The stored registration stands although the call reports an error. Calling again with the same
  // nickname would therefore give kelBaxNicknameAlreadyExists, so a caller has to read this code
  // as stored but not announced.
  KelBaxTestSmtpCatcher &catcher = startMailCatcher(true);
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxCouldNotSendEmail);
  EXPECT_EQ(newcomer.userId, 2u);
  EXPECT_EQ(users().size(), 3u);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].userId, 2u);
  EXPECT_TRUE(catcher.messages().empty());
}

// The account cannot be written (its backup's name is taken by a directory, which stops root as
// well): the request written just before is taken back, and both files are as they were.
TEST_F(kelBaxRequestRegistrationTest, AFailedAccountWriteTakesTheRequestBack) {
  const std::string before = joinLines({adminLine, friendLine});
  writeFile("users", before);
  const std::string pending = kelBaxTestRequestLine(5, 0, 7, kelBaxTestEncodingB);
  writeFile("requesting.users", pending);
  std::filesystem::create_directory(path("users.backup"));
  // A directory with something in it can be neither removed as empty nor replaced by a rename, so
  // the obstacle stays in place and must be found untouched afterwards.
  writeFile("users.backup/keep", "x");
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();

  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxCouldNotOpenFile);
  // A failed account write must leave the caller's record with its 777, although an id had been
  // chosen for the request by then.
  EXPECT_EQ(newcomer.userId, 777u);
  EXPECT_EQ(readFile("users"), before);
  EXPECT_EQ(readFile("requesting.users"), pending);
  EXPECT_EQ(readFile("users.backup/keep"), "x");
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_TRUE(strayFiles({"users", "users.backup", "requesting.users", "kelBaxDataFiles.lock"}).empty());
}

// A name the users file cannot hold is only found out when the account is written, after the
// request: the request is taken back and the result is the writer's.
TEST_F(kelBaxRequestRegistrationTest, AnAccountTheUsersFileCannotHoldTakesTheRequestBack) {
  const std::string before = joinLines({adminLine, friendLine});
  writeFile("users", before);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The colon separates the fields of the users file, so this name would split into two. The
  // confirmation gets the same text, or the call would already stop at kelBaxInvalidName.
  newcomer.name = newcomer.nameConfirmation = "Joao:Pedro Silva";
  EXPECT_EQ(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer), kelBaxInvalidUserData);
  EXPECT_EQ(readFile("users"), before);
  EXPECT_EQ(readFile("requesting.users"), "");
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());
}

// A run that dies in the middle (killed by its file-size limit at the first write that passes it)
// leaves both files as they were, and the next change clears away what it left: nobody can log in
// unapproved. With many accounts the limit strikes while the account is written; with many pending
// requests, while the request is written.
class kelBaxRegistrationCrashTest : public kelBaxRequestRegistrationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(kelBaxRegistrationCrashTest, LeavesNoAccountThatCanLogIn) {
  const bool largeUsersFile = GetParam();
  std::vector<std::string> lines{adminLine, friendLine};
  std::string pending;
  for (std::uint64_t id = 2; id < 40; ++id) {
    if (largeUsersFile)
      lines.push_back(userLine(id, "user.number" + std::to_string(id), kelBaxTestEncodingB, 4, "Some Body Else",
                               "u" + std::to_string(id) + "@example.org"));
    else
      pending += kelBaxTestRequestLine(1700000000, 0, 1000 + id, kelBaxTestEncodingB);
  }
  const std::string usersBefore = joinLines(lines);
  writeFile("users", usersBefore);
  writeFile("requesting.users", pending);
  ASSERT_GT(std::max(usersBefore.size(), pending.size()), 4096u);
  ASSERT_LT(std::min(usersBefore.size(), pending.size()) + 300, 4096u);
  newcomer = kelBaxTestNewcomer("joao.silva", "Joao Pedro Silva", "joao@newcomers.example", encode("joaoSecret1"));

  const int status =
      KelBaxTestRunInChild(
          [&] { return static_cast<int>(KelBaxRequestRegistration(&configuration, friendAddress, &newcomer)); },
          {.fileSizeLimit = 4096, .crashOnLimit = true})
          .status;
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  EXPECT_NE(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), kelBaxOk);
  EXPECT_EQ(readFile("users"), usersBefore);
  EXPECT_EQ(readFile("requesting.users"), pending);
  kelBaxStoreTransaction next;
  ASSERT_EQ(next.open(&configuration), kelBaxOk);
  // The failed login above is counted; nothing else is left behind.
  EXPECT_TRUE(strayFiles({"users", "requesting.users", kelBaxStoreLockFileName, "failed-logins.users"}).empty());
}

INSTANTIATE_TEST_SUITE_P(Crashes, kelBaxRegistrationCrashTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &named) {
                           return std::string(named.param ? "WhileWritingTheAccount" : "WhileWritingTheRequest");
                         });

} // namespace
