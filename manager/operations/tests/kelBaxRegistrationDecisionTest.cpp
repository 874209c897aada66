/*
 * Checks what happens when a friend approves or disapproves a pending registration: which data
 * files change, what mail the requester gets and whether he can log in afterwards. Each test
 * starts from the same users and requests files and compares them as text after the call. Both
 * decisions have the same signature, so the rules they share are run through a function pointer,
 * once for each. The later tests make the mail, the requests file or the users file fail and check
 * which changes stand and which are undone.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>
#include <vector>

#include "kelBaxApproveRegistrationRequest.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxRegistrationTestSupport.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxRequests.h"

using namespace kelBaxOperationsTest;

namespace {

using decisionFunction = kelBaxErrorType (*)(const kelBaxConfigurationOptionsType *, const char *, const char *);

// Friends carla (1) and rui (3); requesters joao (2, asks carla) and ana (4, asks rui).
class kelBaxRegistrationDecisionTest : public kelBaxOperationsFixture {
protected:
  // Writes the accounts and the two pending requests and keeps their exact text, so that a test
  // can ask for a file to be unchanged to the byte.
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // Joao needs a real encoding because the tests log in as him; the other accounts never log in
    // here and make do with fixed ones.
    joaoEncoding = encode("joaoSecret1");
    usersBefore =
        joinLines({userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "admin@example.org"),
                   userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "carla@friends.example"),
                   userLine(2, "joao.silva", joaoEncoding, 4, "Joao Pedro Silva", "joao@newcomers.example"),
                   userLine(3, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", "rui@friends.example"),
                   userLine(4, "ana.lima", kelBaxTestEncodingA, 4, "Ana Paula Lima", "ana@newcomers.example")});
    writeFile("users", usersBefore);
    // The numbers after the time are the friend's id and then the requester's: rui (3) is asked by
    // ana (4).
    anaRequest = kelBaxTestRequestLine(1700000000, 3, 4, kelBaxTestEncodingA);
    // Seven days are long past: no expiry ends a request.
    joaoRequest = kelBaxTestRequestLine(1000, 1, 2, joaoEncoding);
    // Ana's request is there to be left alone: after any decision on joao the file must hold
    // exactly her line.
    writeFile("requesting.users", anaRequest + joaoRequest);
  }

  std::string joaoEncoding;
  std::string usersBefore;
  std::string anaRequest;
  std::string joaoRequest;
};

TEST_F(kelBaxRegistrationDecisionTest, ApprovalDeletesTheRequestLeavesTheAccountAndMailsTheRequester) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The same login succeeds after the approval, so the pending request is all that kept joao out.
  EXPECT_EQ(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), kelBaxUserAwaitingApproval);

  ASSERT_EQ(KelBaxApproveRegistrationRequest(&configuration, "carla.souza", "joao.silva"), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), anaRequest);
  // An approval is only the removal of the request. The account's line stays as it is, and without
  // a rewrite there is no backup either.
  EXPECT_EQ(readFile("users"), usersBefore);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_EQ(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), kelBaxOk);

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"joao@newcomers.example"});
  EXPECT_EQ(mails[0].mailFrom, kelBaxSenderAddress);
  EXPECT_EQ(mails[0].helo, "newcomers.example");
  const mailParts mail = splitMail(mails[0].data);
  EXPECT_EQ(mail.header("Subject"), "Projeto");
  // The friend is named by full name; the last "\n" is the line end SMTP puts after the last line.
  EXPECT_EQ(mail.body, "Hi,\n"
                       "user Carla Maria Souza has approved your request. Welcome to the system!.\n"
                       "\n"
                       "Ola,\n"
                       "o usuario Carla Maria Souza aprovou sua solicitacao. Bem-vindo ao sistema!\n"
                       "\n"
                       "Hallo,\n"
                       "Benutzer Carla Maria Souza hat Ihre Anfrage genehmigt. Willkommen im System!\n");
}

TEST_F(kelBaxRegistrationDecisionTest, DisapprovalRemovesAccountAndRequestAndMailsTheRequester) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // A name other than the fixture's shows that the subject follows the configuration given to the
  // call.
  configuration.projectName = "Outro Projeto";

  ASSERT_EQ(KelBaxDisapproveRegistrationRequest(&configuration, "carla.souza", "joao.silva"), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), anaRequest);
  // Joao's line is gone and the others keep their ids, which leaves a gap at 2.
  EXPECT_EQ(readFile("users"),
            joinLines({userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "admin@example.org"),
                       userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "carla@friends.example"),
                       userLine(3, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", "rui@friends.example"),
                       userLine(4, "ana.lima", kelBaxTestEncodingA, 4, "Ana Paula Lima", "ana@newcomers.example")}));
  // The backup holds the users file as it was just before the removal.
  EXPECT_EQ(readFile("users.backup"), usersBefore);
  // The account no longer exists, so the answer differs from the kelBaxUserAwaitingApproval a
  // pending requester gets.
  EXPECT_EQ(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), kelBaxUserNotFound);

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"joao@newcomers.example"});
  EXPECT_EQ(mails[0].helo, "newcomers.example");
  const mailParts mail = splitMail(mails[0].data);
  EXPECT_EQ(mail.header("Subject"), "Outro Projeto");
  EXPECT_EQ(mail.body, "Hi.\n"
                       "Sorry, but user Carla Maria Souza has not approved your request. \n"
                       "\n"
                       "Ola.\n"
                       "Desculpe, mas o usuario Carla Maria Souza nao aprovou sua solicitacao.\n"
                       "\n"
                       "Hallo.\n"
                       "Entschuldigung, der Benutzer Carla Maria Souza hat Ihre Anfrage nicht genehmigt.\n");
  // The failed login above is counted; nothing else is left behind.
  EXPECT_TRUE(
      strayFiles({"users", "users.backup", "requesting.users", "kelBaxDataFiles.lock", "failed-logins.users"}).empty());
}

// The freed id is the first gap again: the next newcomer takes it.
TEST_F(kelBaxRegistrationDecisionTest, TheDisapprovedIdIsFreeAgain) {
  // Needed although the mails are not looked at: the decision sends one, and without a relay that
  // takes it the call would not end in kelBaxOk.
  startMailCatcher();
  ASSERT_EQ(KelBaxDisapproveRegistrationRequest(&configuration, "carla.souza", "joao.silva"), kelBaxOk);
  kelBaxUserDataType newcomer =
      kelBaxTestNewcomer("bia.rocha", "Bia Maria Rocha", "bia@newcomers.example", kelBaxTestEncodingA);
  // The friend is named by mail address here, not by nickname as in the decisions. The operation
  // writes the id it chose into the newcomer's record.
  ASSERT_EQ(KelBaxRequestRegistration(&configuration, "rui@friends.example", &newcomer), kelBaxOk);
  // Ids 0, 1, 3 and 4 are taken, so 2 is the lowest one free.
  EXPECT_EQ(newcomer.userId, 2u);
}

// One wrong pair of nicknames and the error that both decisions must give for it.
struct refusalCase {
  const char *label;
  const char *friendNickname;
  const char *requesterNickname;
  kelBaxErrorType code;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as refusalCase. It then shows the label in its messages instead of the raw bytes.
void PrintTo(const refusalCase &refusal, std::ostream *out) { KelBaxPrintCaseText(refusal.label, out); }

// Only the parameter interface is added, because the fixture already is a GoogleTest test class;
// TestWithParam would bring in a second such base.
class kelBaxRegistrationDecisionRefusalTest
    : public kelBaxRegistrationDecisionTest,
      public ::testing::WithParamInterface<std::tuple<refusalCase, decisionFunction>> {};

// A refusal must come before any write and any mail: both files keep their text, no backup appears
// and the catcher stays empty.
TEST_P(kelBaxRegistrationDecisionRefusalTest, ChangesNothing) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  const auto &[refusal, decide] = GetParam();
  EXPECT_EQ(decide(&configuration, refusal.friendNickname, refusal.requesterNickname), refusal.code);
  EXPECT_EQ(readFile("users"), usersBefore);
  EXPECT_EQ(readFile("requesting.users"), anaRequest + joaoRequest);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());
}

// Six cases times two decisions make twelve tests. NeitherKnown fixes the order of the checks, as
// the friend is reported before the requester. Carla.Souza and Joao.Silva differ from real
// nicknames only in their capitals, so nicknames are compared with case.
INSTANTIATE_TEST_SUITE_P(
    Refusals, kelBaxRegistrationDecisionRefusalTest,
    ::testing::Combine(::testing::Values(
                           // rui is a friend with a request of his own, but not the friend joao named.
                           refusalCase{"WrongFriend", "rui.costa", "joao.silva", kelBaxRequestNotFound},
                           refusalCase{"RequesterAsksSomebodyElse", "carla.souza", "ana.lima", kelBaxRequestNotFound},
                           refusalCase{"NoRequestAtAll", "carla.souza", "rui.costa", kelBaxRequestNotFound},
                           refusalCase{"NeitherKnown", "nobody.here", "nobody.else", kelBaxFriendNotFound},
                           refusalCase{"UnknownFriend", "Carla.Souza", "joao.silva", kelBaxFriendNotFound},
                           refusalCase{"UnknownRequester", "carla.souza", "Joao.Silva", kelBaxUserNotFound}),
                       ::testing::Values(&KelBaxApproveRegistrationRequest, &KelBaxDisapproveRegistrationRequest)),
    [](const ::testing::TestParamInfo<std::tuple<refusalCase, decisionFunction>> &named) {
      // The decision has to be part of the name, since each label occurs twice, as in
      // WrongFriendApprove and WrongFriendDisapprove.
      return std::string(std::get<0>(named.param).label) +
             (std::get<1>(named.param) == &KelBaxApproveRegistrationRequest ? "Approve" : "Disapprove");
    });

// Runs each test below once with the approval and once with the disapproval; where the two differ,
// the test compares the parameter with one of the functions.
class kelBaxRegistrationDecisionEachTest : public kelBaxRegistrationDecisionTest,
                                           public ::testing::WithParamInterface<decisionFunction> {};

TEST_P(kelBaxRegistrationDecisionEachTest, DecidingTwiceFindsNoRequest) {
  startMailCatcher();
  ASSERT_EQ(GetParam()(&configuration, "carla.souza", "joao.silva"), kelBaxOk);
  // Taken after the first decision, since a disapproval changes both files; the second call must
  // then leave them as they are.
  const std::string users = readFile("users");
  const std::string backup = readFile("users.backup");
  const kelBaxErrorType again = GetParam()(&configuration, "carla.souza", "joao.silva");
  // After a disapproval the requester is gone altogether.
  EXPECT_EQ(again, GetParam() == &KelBaxApproveRegistrationRequest ? kelBaxRequestNotFound : kelBaxUserNotFound);
  EXPECT_EQ(readFile("users"), users);
  EXPECT_EQ(readFile("users.backup"), backup);
  EXPECT_EQ(readFile("requesting.users"), anaRequest);
}

TEST_P(kelBaxRegistrationDecisionEachTest, ARefusedMailGivesCouldNotSendEmailAndTheDecisionStands) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher(true);
  // The error speaks of the mail only. The request is already gone, so calling again would not
  // send the mail but give the result for a missing request or requester.
  EXPECT_EQ(GetParam()(&configuration, "carla.souza", "joao.silva"), kelBaxCouldNotSendEmail);
  EXPECT_EQ(readFile("requesting.users"), anaRequest);
  const bool approved = GetParam() == &KelBaxApproveRegistrationRequest;
  // The login shows the decision in force despite the error: joao gets in after an approval and is
  // unknown after a disapproval.
  EXPECT_EQ(kelBaxTestLogin(configuration, "joao.silva", "joaoSecret1"), approved ? kelBaxOk : kelBaxUserNotFound);
  EXPECT_TRUE(catcher.messages().empty());
}

// Leaves out one argument at a time, so each is shown to be checked by itself, before any file is
// touched.
TEST_P(kelBaxRegistrationDecisionEachTest, MissingArgumentsGiveNullPointer) {
  EXPECT_EQ(GetParam()(nullptr, "carla.souza", "joao.silva"), kelBaxNullPointer);
  EXPECT_EQ(GetParam()(&configuration, nullptr, "joao.silva"), kelBaxNullPointer);
  EXPECT_EQ(GetParam()(&configuration, "carla.souza", nullptr), kelBaxNullPointer);
  EXPECT_EQ(readFile("requesting.users"), anaRequest + joaoRequest);
  EXPECT_EQ(readFile("users"), usersBefore);
}

TEST_P(kelBaxRegistrationDecisionEachTest, UnreadableFilesAreReported) {
  // The first field is no number, so the file counts as corrupted, even though the line is not
  // about joao.
  writeFile("requesting.users", "x:1:2:abc\n");
  EXPECT_EQ(GetParam()(&configuration, "carla.souza", "joao.silva"), kelBaxUserFileCorrupted);
  // The requests file is made whole again first, so that the next error can only come from the
  // missing users file.
  writeFile("requesting.users", joaoRequest);
  std::filesystem::remove(path("users"));
  EXPECT_EQ(GetParam()(&configuration, "carla.souza", "joao.silva"), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("requesting.users"), joaoRequest);
}

// The requests file cannot be written (the run's file-size limit is below its new content): the
// decision fails with 29 and leaves every file as it was. For a disapproval this is the second
// write, after the account was removed: the account is put back, with the backup it had.
TEST_P(kelBaxRegistrationDecisionEachTest, AFailedRequestsWriteLeavesEverythingAsItWas) {
  std::string manyRequests;
  // Twenty requests under ids that have no account; they are there to make the file large.
  for (std::uint64_t id = 100; id < 120; ++id)
    manyRequests += kelBaxTestRequestLine(1700000000 + id, 3, id, kelBaxTestEncodingB);
  const std::string requestsBefore = manyRequests + joaoRequest;
  ASSERT_GT(requestsBefore.size(), 2048u);
  // The limit has to lie between the two files. The users file must fit under it, or a disapproval
  // would already fail at its first write and putting the account back would not be tested.
  ASSERT_LT(usersBefore.size(), 2048u);
  writeFile("requesting.users", requestsBefore);
  // Unlike any users file of this test, so a backup that was overwritten and not restored would be
  // noticed.
  writeFile("users.backup", "0:old.admin::1:Old Admin User:old@example.org");
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();

  const decisionFunction decide = GetParam();
  // The size limit holds for a whole process, so the decision runs in a child and the test's own
  // writes stay free of it. The error code comes back as the child's exit code.
  const kelBaxTestChildResult run = KelBaxTestRunInChild(
      [&] { return static_cast<int>(decide(&configuration, "carla.souza", "joao.silva")); }, {.fileSizeLimit = 2048});
  EXPECT_EQ(run.exitCode(), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users"), usersBefore);
  EXPECT_EQ(readFile("users.backup"), "0:old.admin::1:Old Admin User:old@example.org");
  EXPECT_EQ(readFile("requesting.users"), requestsBefore);
  // The mail goes out only once the files are written, so a decision that failed tells the
  // requester nothing.
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_TRUE(strayFiles({"users", "users.backup", "requesting.users", "kelBaxDataFiles.lock"}).empty());
}

// The users file cannot be written (its backup's name is taken by a directory): nothing changes,
// and the request is still pending.
TEST_F(kelBaxRegistrationDecisionTest, DisapprovalThatCannotWriteTheUsersFileChangesNothing) {
  // A directory in the way stops the write even when the tests run as root, which file permissions
  // would not.
  std::filesystem::create_directory(path("users.backup"));
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  EXPECT_EQ(KelBaxDisapproveRegistrationRequest(&configuration, "carla.souza", "joao.silva"), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users"), usersBefore);
  // The request is still there after the failure, so the same disapproval can be tried again
  // later.
  EXPECT_EQ(readFile("requesting.users"), anaRequest + joaoRequest);
  EXPECT_TRUE(catcher.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Decisions, kelBaxRegistrationDecisionEachTest,
                         ::testing::Values(&KelBaxApproveRegistrationRequest, &KelBaxDisapproveRegistrationRequest),
                         [](const ::testing::TestParamInfo<decisionFunction> &named) {
                           // These tests have no labels, so the name of the decision alone tells
                           // the two runs apart.
                           return std::string(named.param == &KelBaxApproveRegistrationRequest ? "Approve"
                                                                                               : "Disapprove");
                         });

} // namespace
