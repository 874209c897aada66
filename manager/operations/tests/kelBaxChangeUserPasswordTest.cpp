// Changing one's own password, and other users' passwords with profile 2.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <sys/wait.h>

#include "kelBaxAuthentication.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitationTestSupport.h"

using namespace kelBaxInvitationTest;
using namespace kelBaxOperationsTest;

namespace {

// Runs KelBaxChangeUserPassword against a users file written anew for each test and judges it by
// the returned code, the bytes of the file and its backup, and later logins. Without an
// administrator nickname the call is in own-password mode, where the current password must equal
// the stored encoding; with one, the acting user's profile decides instead. SetUp writes four
// accounts and keeps their lines, so that a refusal can be proved by comparing the file with them.
// The parameterized suites build on the same fixture, one varying who acts on whom, the other
// replacing the file with one that repeats nicknames.
class kelBaxChangeUserPasswordTest : public kelBaxInvitationFixture {
protected:
  void SetUp() override {
    // The base fixture goes first, because the configuration and the file helpers used below come
    // from it.
    kelBaxInvitationFixture::SetUp();
    // Ana's encoding is kept because the own-password mode wants exactly this stored string;
    // encoding the same text a second time would not give it again.
    anaPassword = encode("segredo1", kelBaxMd5);
    // The position in the list is also the user id, so storedPassword(0) reads Ana's record. Only
    // Bruno has profile 2, and the other three cover the profiles 1, 4 and 3 that have to be
    // refused.
    lines = {userLine(0, "ana.lima", anaPassword, 1, "Ana Maria Lima", "ana@x.org"),
             userLine(1, "bruno.costa", encode("bruno123"), 2, "Bruno Alves Costa", "bruno@y.net"),
             userLine(2, "carla.dias", encode("carla123", kelBaxSha256), 4, "Carla Souza Dias", "carla@y.net"),
             userLine(3, "davi.rocha", encode("davi1234"), 3, "Davi Lopes Rocha", "davi@y.net")};
    writeFile("users", joinLines(lines));
  }

  // Turns the clear texts into secrets and passes the other arguments on untouched, so a null
  // administrator, nickname or current password reaches the operation as null. The two secrets are
  // never null here, which is why MissingArguments calls the operation directly.
  kelBaxErrorType change(const char *administrator, const char *nickname, const char *current, const char *newText,
                         const char *confirmationText) {
    const kelBaxSecret newPassword = secret(newText);
    const kelBaxSecret confirmation = secret(confirmationText);
    return KelBaxChangeUserPassword(&configuration, administrator, nickname, current, &newPassword, &confirmation);
  }

  // Proves a change from the user's side: the stored encoding has to match the clear text typed at
  // a login, which a comparison of file contents alone would not show.
  kelBaxErrorType login(const char *nickname, const char *clearText) {
    kelBaxSecret password = secret(clearText);
    kelBaxUserDataType account;
    return KelBaxLogin(nickname, &password, &configuration, &account);
  }

  // Reads through the store's own reader and picks by position, not by nickname. A position past
  // the end gives an empty string, so the caller's comparison fails instead of reading outside the
  // vector.
  std::string storedPassword(std::size_t index) {
    std::vector<kelBaxUserDataType> users;
    EXPECT_EQ(KelBaxGetUsers(&users, &configuration), kelBaxOk);
    return index < users.size() ? users[index].password : "";
  }

  // A refusal must leave the users file as SetUp wrote it, byte for byte, and must not have
  // started a backup. This holds only before the first successful change of a test, since a
  // success leaves users.backup behind.
  bool unchanged() { return readFile("users") == joinLines(lines) && !exists("users.backup"); }

  std::string anaPassword;
  std::vector<std::string> lines;
};

TEST_F(kelBaxChangeUserPasswordTest, OwnPasswordWithTheStoredEncodingMovesToTheConfiguredMethod) {
  // Ana's password is stored with MD5, so finding DES afterwards shows that the method comes from
  // the configuration and not from the old encoding.
  configuration.defaultEncodingAlgorithm = kelBaxDes;
  ASSERT_EQ(change(nullptr, "ana.lima", anaPassword.c_str(), "novasenha", "novasenha"), kelBaxOk);
  const std::string stored = storedPassword(0);
  // Starts with a method other than the expected one, so the comparison below cannot pass on a
  // value that was never set.
  kelBaxCryptAlgorithmType algorithm = kelBaxSha512;
  ASSERT_EQ(KelBaxGetCryptAlgorithm(stored.c_str(), &algorithm), kelBaxOk);
  EXPECT_EQ(algorithm, kelBaxDes);
  // A traditional DES crypt string has 13 characters: 2 of salt and 11 of hash.
  EXPECT_EQ(stored.size(), 13u);
  std::vector<std::string> expected = lines;
  // The new encoding cannot be foretold, so it is read back and put into Ana's expected line; all
  // other fields and lines must be the old ones.
  expected[0] = userLine(0, "ana.lima", stored, 1, "Ana Maria Lima", "ana@x.org");
  EXPECT_EQ(readFile("users"), joinLines(expected));
  // The backup holds the generation before the change, with Ana's old encoding.
  EXPECT_EQ(readFile("users.backup"), joinLines(lines));
  EXPECT_EQ(login("ana.lima", "novasenha"), kelBaxOk);
  EXPECT_EQ(login("ana.lima", "segredo1"), kelBaxIncorrectPassword);
}

TEST_F(kelBaxChangeUserPasswordTest, EmptyAdministratorNicknameIsTheOwnPasswordMode) {
  // An empty nickname has to behave like a null one: the current password is required again, and
  // its clear text is not accepted in place of the encoding.
  EXPECT_EQ(change("", "ana.lima", nullptr, "novasenha", "novasenha"), kelBaxNullPointer);
  EXPECT_EQ(change("", "ana.lima", "segredo1", "novasenha", "novasenha"), kelBaxIncorrectPassword);
  // Checked before the successful call below, which changes the file and makes a backup.
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(change("", "ana.lima", anaPassword.c_str(), "novasenha", "novasenha"), kelBaxOk);
  EXPECT_EQ(login("ana.lima", "novasenha"), kelBaxOk);
}

// One pairing of acting user and target. The expected code also selects what is checked about the
// files afterwards.
struct actingCase {
  const char *label;
  const char *acting;
  const char *target;
  kelBaxErrorType expected;
};

// GoogleTest finds this overload through the namespace of the type and prints the label; otherwise
// it would show the raw bytes of the struct.
void PrintTo(const actingCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxChangeUserPasswordRightsTest : public kelBaxChangeUserPasswordTest,
                                           public ::testing::WithParamInterface<actingCase> {};

TEST_P(kelBaxChangeUserPasswordRightsTest, OnlyProfileTwoSetsOtherUsersPasswords) {
  // The current password is not needed here, and may be missing.
  EXPECT_EQ(change(GetParam().acting, GetParam().target, nullptr, "novasenha", "novasenha"), GetParam().expected);
  // A success must let the target log in and leave the old lines as backup; a refusal must leave
  // no trace at all.
  if (GetParam().expected == kelBaxOk) {
    EXPECT_EQ(login(GetParam().target, "novasenha"), kelBaxOk);
    EXPECT_EQ(readFile("users.backup"), joinLines(lines));
  } else {
    EXPECT_TRUE(unchanged());
  }
}

// With four users on file, the refusals separate two causes. Ana (1), Davi (3) and Carla (4) exist
// but have the wrong profile, while nobody.here and Bruno.Costa match no record. The labels become
// test names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rights, kelBaxChangeUserPasswordRightsTest,
    ::testing::Values(actingCase{"ProfileTwoSetsTheAdministrators", "bruno.costa", "ana.lima", kelBaxOk},
                      actingCase{"ProfileTwoSetsAHigherProfile", "bruno.costa", "carla.dias", kelBaxOk},
                      actingCase{"ProfileTwoNamesHimself", "bruno.costa", "bruno.costa", kelBaxOk},
                      actingCase{"AdministratorIsNotProfileTwo", "ana.lima", "carla.dias", kelBaxPermissionDenied},
                      actingCase{"ProfileThree", "davi.rocha", "carla.dias", kelBaxPermissionDenied},
                      actingCase{"ProfileFour", "carla.dias", "davi.rocha", kelBaxPermissionDenied},
                      // The acting user's record comes first, so its profile is judged first.
                      actingCase{"WrongProfileBeforeMissingTarget", "ana.lima", "nobody.here", kelBaxPermissionDenied},
                      actingCase{"MissingTarget", "bruno.costa", "nobody.here", kelBaxUserNotFound},
                      actingCase{"MissingActingUser", "nobody.here", "carla.dias", kelBaxUserNotFound},
                      actingCase{"NicknameCaseCounts", "Bruno.Costa", "carla.dias", kelBaxUserNotFound}),
    [](const ::testing::TestParamInfo<actingCase> &named) { return std::string(named.param.label); });

TEST_F(kelBaxChangeUserPasswordTest, TargetBeforeActingUserIsFoundBeforeTheProfileIsJudged) {
  // Carla (profile 4) acts on Ana, whose record comes first: still refused.
  EXPECT_EQ(change("carla.dias", "ana.lima", nullptr, "novasenha", "novasenha"), kelBaxPermissionDenied);
  // Ana is record 0 and Carla record 2, so the target is already known when the profile is
  // refused; nothing may have been written by then.
  EXPECT_TRUE(unchanged());
}

// A nickname that appears twice (a hand-edited file): which record is the target and which profile is
// judged follow from the scan, which in the administrator mode stops once both accounts are found.
struct scanCase {
  // The lines replace the fixture's users file for one case. A null acting nickname selects the
  // own-password mode and makes currentFrom count; with an acting user it is ignored. The field
  // changed counts only when kelBaxOk is expected, so refusals simply carry 0 there.
  const char *label;
  std::vector<std::string> lines;
  const char *acting;
  const char *target;
  // Index of the record the current password is taken from, in the own-password mode.
  std::size_t currentFrom;
  kelBaxErrorType expected;
  // Index of the record whose password changes on success.
  std::size_t changed;
};

void PrintTo(const scanCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxChangeUserPasswordScanTest : public kelBaxChangeUserPasswordTest,
                                         public ::testing::WithParamInterface<scanCase> {};

TEST_P(kelBaxChangeUserPasswordScanTest, FollowsTheScanOfTheUsersFile) {
  // Records are compared by position before and after the call, because a repeated nickname cannot
  // tell which of its records was changed.
  const scanCase &scan = GetParam();
  writeFile("users", joinLines(scan.lines));
  std::vector<kelBaxUserDataType> before;
  ASSERT_EQ(KelBaxGetUsers(&before, &configuration), kelBaxOk);
  // The pointer leads into the vector before, which must therefore stay unmodified until the call
  // has returned.
  const char *current = scan.acting == nullptr ? before[scan.currentFrom].password.c_str() : nullptr;
  EXPECT_EQ(change(scan.acting, scan.target, current, "novasenha", "novasenha"), scan.expected);
  std::vector<kelBaxUserDataType> after;
  ASSERT_EQ(KelBaxGetUsers(&after, &configuration), kelBaxOk);
  // The loop reads both vectors with one index, so a different number of records has to end the
  // test here.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t index = 0; index < after.size(); ++index) {
    // On success exactly the record at changed may differ, and it must hold a recognizable
    // encoding. On a refusal this branch is never taken, so each password has to be the old one.
    if (scan.expected == kelBaxOk && index == scan.changed) {
      kelBaxCryptAlgorithmType algorithm = kelBaxDes;
      EXPECT_NE(after[index].password, before[index].password) << index;
      EXPECT_EQ(KelBaxGetCryptAlgorithm(after[index].password.c_str(), &algorithm), kelBaxOk) << index;
    } else {
      EXPECT_EQ(after[index].password, before[index].password) << index;
    }
  }
}

// Compared byte for byte only, so fixed encodings serve.
const std::string firstEncoding = "$1$primeira$0123456789abcdefghijkl";
// Differs from firstEncoding so that the current password reveals the record it came from: taken
// from record 2 it matches the later carla.dias, taken from record 1 it does not.
const std::string secondEncoding = "$1$segunda2$ABCDEFGHIJKLMNOPQRSTUV";

// Two administrator cases differ only in where the second bruno.costa stands. With Carla at 2 and
// the second Bruno (profile 4) at 3, the scan ends at 2 and the change succeeds. With the second
// Bruno at 2 and Carla at 3, his profile 4 is met while the target is still open, and the call is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Scan, kelBaxChangeUserPasswordScanTest,
    ::testing::Values(
        // The later record of a repeated target is the one set, and its password is the current one.
        scanCase{"OwnModeLaterTargetWins",
                 {userLine(0, "ana.lima", firstEncoding, 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "carla.dias", firstEncoding, 4, "Carla Souza Dias", "carla@y.net"),
                  userLine(2, "carla.dias", secondEncoding, 4, "Carla Souza Dias", "carla2@y.net")},
                 nullptr,
                 "carla.dias",
                 2,
                 kelBaxOk,
                 2},
        scanCase{"OwnModeEarlierTargetsPasswordIsNotTheCurrentOne",
                 {userLine(0, "ana.lima", firstEncoding, 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "carla.dias", firstEncoding, 4, "Carla Souza Dias", "carla@y.net"),
                  userLine(2, "carla.dias", secondEncoding, 4, "Carla Souza Dias", "carla2@y.net")},
                 nullptr,
                 "carla.dias",
                 1,
                 kelBaxIncorrectPassword,
                 0},
        // Once target and acting user are found, a later record of the acting nickname is not judged.
        scanCase{"AdministratorModeStopsOnceBothAreFound",
                 {userLine(0, "ana.lima", firstEncoding, 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "bruno.costa", firstEncoding, 2, "Bruno Alves Costa", "bruno@y.net"),
                  userLine(2, "carla.dias", firstEncoding, 4, "Carla Souza Dias", "carla@y.net"),
                  userLine(3, "bruno.costa", firstEncoding, 4, "Bruno Alves Costa", "bruno2@y.net")},
                 "bruno.costa",
                 "carla.dias",
                 0,
                 kelBaxOk,
                 2},
        // Before both are found, every record of the acting nickname is judged at once.
        scanCase{"AdministratorModeJudgesEachActingRecordMet",
                 {userLine(0, "ana.lima", firstEncoding, 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "bruno.costa", firstEncoding, 2, "Bruno Alves Costa", "bruno@y.net"),
                  userLine(2, "bruno.costa", firstEncoding, 4, "Bruno Alves Costa", "bruno2@y.net"),
                  userLine(3, "carla.dias", firstEncoding, 4, "Carla Souza Dias", "carla@y.net")},
                 "bruno.costa",
                 "carla.dias",
                 0,
                 kelBaxPermissionDenied,
                 0},
        // A repeated target met before the acting user: the later one, the last seen, is set.
        scanCase{"AdministratorModeLaterTargetBeforeTheActingUserWins",
                 {userLine(0, "ana.lima", firstEncoding, 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "carla.dias", firstEncoding, 4, "Carla Souza Dias", "carla@y.net"),
                  userLine(2, "carla.dias", secondEncoding, 4, "Carla Souza Dias", "carla2@y.net"),
                  userLine(3, "bruno.costa", firstEncoding, 2, "Bruno Alves Costa", "bruno@y.net")},
                 "bruno.costa",
                 "carla.dias",
                 0,
                 kelBaxOk,
                 2}),
    [](const ::testing::TestParamInfo<scanCase> &named) { return std::string(named.param.label); });

// Each call is wrong in one or more ways at once, and the code that comes back shows which check
// runs first.
TEST_F(kelBaxChangeUserPasswordTest, OrderOfTheChecks) {
  // A wrong confirmation is reported before a bad new password and a wrong current password.
  EXPECT_EQ(change(nullptr, "ana.lima", "wrong", "abc", "abd"), kelBaxPasswordsDontMatch);
  // The texts differ only in the case of the last letter, so the confirmation is compared with
  // case.
  EXPECT_EQ(change(nullptr, "ana.lima", "wrong", "novasenha", "novasenhA"), kelBaxPasswordsDontMatch);
  // A bad new password is reported before a wrong current password.
  EXPECT_EQ(change(nullptr, "ana.lima", "wrong", "abcde", "abcde"), kelBaxInvalidPassword);
  // Long enough but with a blank inside, which is refused just like the five letters above.
  EXPECT_EQ(change(nullptr, "ana.lima", "wrong", "with blank", "with blank"), kelBaxInvalidPassword);
  // 33 characters are too long. The temporary strings live until the whole statement ends, so the
  // pointers stay valid during the call.
  EXPECT_EQ(change(nullptr, "ana.lima", "wrong", std::string(33, 'a').c_str(), std::string(33, 'a').c_str()),
            kelBaxInvalidPassword);
  // The clear-text current password is not the stored encoding.
  EXPECT_EQ(change(nullptr, "ana.lima", "segredo1", "novasenha", "novasenha"), kelBaxIncorrectPassword);
  // A missing target is reported before the confirmation.
  EXPECT_EQ(change(nullptr, "nobody.here", "x", "abc", "abd"), kelBaxUserNotFound);
  // One check serves all the refusals above, since a write by any of them would still show here.
  EXPECT_TRUE(unchanged());
}

// Leaves out one required argument per call, with a null administrator throughout, so that the
// current password is required as well.
TEST_F(kelBaxChangeUserPasswordTest, MissingArguments) {
  const kelBaxSecret password = secret("novasenha");
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration, nullptr, nullptr, anaPassword.c_str(), &password, &password),
            kelBaxNullPointer);
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration, nullptr, "ana.lima", anaPassword.c_str(), nullptr, &password),
            kelBaxNullPointer);
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration, nullptr, "ana.lima", anaPassword.c_str(), &password, nullptr),
            kelBaxNullPointer);
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration, nullptr, "ana.lima", nullptr, &password, &password),
            kelBaxNullPointer);
  EXPECT_EQ(KelBaxChangeUserPassword(nullptr, nullptr, "ana.lima", anaPassword.c_str(), &password, &password),
            kelBaxNullPointer);
  EXPECT_TRUE(unchanged());
  // Removed only after the comparison above, which needs the file.
  std::filesystem::remove(path("users"));
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration, nullptr, "ana.lima", anaPassword.c_str(), &password, &password),
            kelBaxCouldNotOpenFile);
  // A change that fails for want of the file must not create an empty one.
  EXPECT_FALSE(exists("users"));
}

TEST_F(kelBaxChangeUserPasswordTest, ChangeWaitsForTheStoreLock) {
  // Held by the test process itself, while the change runs in a child process and has to queue
  // behind it.
  kelBaxStoreLock held;
  ASSERT_EQ(held.acquire(&configuration), kelBaxOk);
  kelBaxTestChild child(
      [&] { return static_cast<int>(change("bruno.costa", "carla.dias", nullptr, "novasenha", "novasenha")); });
  // Without a child there is no process whose waiting could be observed.
  ASSERT_GT(child.pid(), 0);
  EXPECT_TRUE(waitUntilBlockedOnLock(child.pid()));
  // Looked at while the child is still blocked: it may not have written anything before it owns
  // the lock.
  EXPECT_TRUE(unchanged());
  held.release();
  const kelBaxTestChildResult run = child.wait();
  ASSERT_TRUE(run.exited());
  // The child returns the operation's result as its exit code, so the change must have succeeded
  // once the lock was released.
  EXPECT_EQ(run.exitCode(), kelBaxOk);
  EXPECT_EQ(login("carla.dias", "novasenha"), kelBaxOk);
}

} // namespace
