// Accepting and rejecting invitations.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "kelBaxAcceptInvite.h"
#include "kelBaxAddUser.h"
#include "kelBaxAuthentication.h"
#include "kelBaxInvitationTestSupport.h"
#include "kelBaxInvitations.h"
#include "kelBaxRejectInvite.h"
#include "kelBaxStoreLock.h"

using namespace kelBaxInvitationTest;
using namespace kelBaxOperationsTest;

namespace {

// The fixture's clock stands at 1700000000. Adding 72 hours, which is 259200 seconds, gives this
// value.
constexpr std::uint64_t expiry = 1700259200;
const char *const temporaryText = "Tmp4Bruno.Costa!";

// Gives each test a store of four accounts, two of them still awaiting acceptance, and one
// invitation for each of those two. Tests compare whole files with these stored lines, so a stray
// change to another account or invitation shows up as well.
class kelBaxInvitationsTest : public kelBaxInvitationFixture {
protected:
  void SetUp() override {
    kelBaxInvitationFixture::SetUp();
    // An empty password field marks an account that has been invited but has not accepted yet:
    // here Bruno and Carla. Each line's index is also its id, which the tests rely on when they
    // replace or leave out usersLines[1].
    usersLines = {userLine(0, "ana.lima", encode("segredo1", kelBaxDes), 1, "Ana Maria Lima", "ana@x.org"),
                  userLine(1, "bruno.costa", "", 4, "Bruno Alves Costa", "bruno@mail.y.net"),
                  userLine(2, "carla.dias", "", 4, "Carla Souza Dias", "carla@y.net"),
                  userLine(3, "davi.rocha", encode("davi1234"), 4, "Davi Lopes Rocha", "davi@y.net")};
    writeFile("users", joinLines(usersLines));
    brunoInvitation = invitationLine(1, encode(temporaryText), expiry);
    // Carla's expiry differs from Bruno's, so the two lines differ in every field.
    carlaInvitation = invitationLine(2, encode("Tmp4Carla.Dias!!"), expiry + 50);
    writeFile("invited.users", brunoInvitation + carlaInvitation);
  }

  // Bruno as the accept command fills him in, with his new password encoded.
  kelBaxUserDataType invitedBruno() {
    // The password is already encoded when it reaches the operation, and each confirmation is an
    // exact copy of its field. Tests that need a mismatch change one field afterwards.
    kelBaxUserDataType user = newAccount("bruno.costa", newPassword, 4, "Bruno Alves Costa", "bruno@mail.y.net");
    user.userId = 1;
    user.passwordConfirmation = user.password;
    user.nameConfirmation = user.name;
    user.emailConfirmation = user.email;
    return user;
  }

  // The lines are kept as written, without line ends; joinLines or terminatedLines adds those,
  // depending on which writer last rewrote the file.
  std::vector<std::string> usersLines;
  std::string brunoInvitation;
  std::string carlaInvitation;
  // Encoded once and kept, because encoding the same text again gives a different result. The
  // tests look for exactly this text in the users file.
  const std::string newPassword = encode("novasenha");
};

// Written out in full rather than taken from the operation, so that a change in the mailed text is
// noticed.
std::string welcomeBody(const std::string &nickname) {
  return "Hello, " + nickname + "\n\n Welcome to our system! Your registration is complete.\n\nOla, " + nickname +
         "\n\n Seu cadastro esta completo.\n\nHallo, " + nickname + "\n\nIhre Registrierung ist abgeschlossen.";
}

std::string farewellBody(const std::string &nickname) {
  return "Hello, " + nickname + "\n\n Your data was removed from our system. Thanks for your attention.\n\nOla, " +
         nickname + "\n\n seus dados foram removidos do nosso sistema. Obrigado pela atencao.\n\nHallo, " + nickname +
         "\n\nIhre Informationen wurden aus unserer Datenbank entfernt. Danke fur Ihre Aufmerksamkeit.";
}

// Every line ended by "\n": the shape the rejection leaves.
std::string terminatedLines(const std::vector<std::string> &lines) {
  std::string content;
  for (const std::string &line : lines)
    content += line + "\n";
  return content;
}

// ---- acceptance ------------------------------------------------------------------------------

TEST_F(kelBaxInvitationsTest, InvitedUserAcceptsWithTheMailedPasswordAndCanLogIn) {
  // Only Ana is left in the store and the invitations file is gone, so KelBaxAddUser has to create
  // Bruno's account, which gets id 1, as well as his invitation.
  writeFile("users", usersLines[0]);
  std::filesystem::remove(path("invited.users"));
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType invited = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@mail.y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &invited), kelBaxOk);
  ASSERT_EQ(catcher.messages().size(), 1u);
  // The temporary password is known only from the mail, so it is cut out of the invitation text
  // just as the invited person would read it. If the text were missing this would give an empty
  // password and the acceptance below would fail.
  kelBaxSecret mailed = secret(temporaryPasswordOf(splitMail(catcher.messages()[0].data).body).c_str());

  // Not yet: an invited account has no password to log in with.
  kelBaxSecret chosen = secret("novasenha");
  kelBaxUserDataType account;
  // The account exists, but its empty password field names no encoding, so the login ends with
  // this error and not with a wrong password.
  EXPECT_EQ(KelBaxLogin("bruno.costa", &chosen, &configuration, &account), kelBaxInvalidEncryptionAlgorithm);

  const kelBaxUserDataType bruno = invitedBruno();
  ASSERT_EQ(KelBaxAcceptInvite(&configuration, &mailed, &bruno), kelBaxOk);
  EXPECT_EQ(readFile("users"), joinLines({usersLines[0], userLine(1, "bruno.costa", newPassword, 4, "Bruno Alves Costa",
                                                                  "bruno@mail.y.net")}));
  // The last invitation is gone, but the file itself stays, now empty.
  EXPECT_EQ(readFile("invited.users"), "");

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  // The first mail is the invitation and the second is the welcome.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].rcptTos, std::vector<std::string>{"bruno@mail.y.net"});
  // The relay is greeted with the domain of the recipient's address, the part after the "@".
  EXPECT_EQ(mails[1].helo, "mail.y.net");
  const mailParts welcome = splitMail(mails[1].data);
  EXPECT_EQ(welcome.header("Subject"), configuration.projectName);
  EXPECT_EQ(welcome.body, welcomeBody("bruno.costa") + "\n");

  // Typed again, so that this login does not depend on what the earlier one left in the secret.
  chosen = secret("novasenha");
  EXPECT_EQ(KelBaxLogin("bruno.costa", &chosen, &configuration, &account), kelBaxOk);
  EXPECT_EQ(account.userId, 1u);
}

TEST_F(kelBaxInvitationsTest, AcceptanceRemovesEveryInvitationOfTheAccountAndKeepsTheOthersInOrder) {
  // A second invitation for Bruno's id, placed after Carla's, so that removing only the first
  // match would leave this one behind.
  const std::string later = invitationLine(1, encode("Outra.Senha.123"), expiry + 9000);
  const std::string davi = "3:" + encode("Tmp4Davi.Rocha!!") + ":1700000001";
  // The last line has no newline, as the backup-keeping writer leaves it.
  writeFile("invited.users", brunoInvitation + carlaInvitation + later + davi);
  // An old backup is put there to show that it is replaced and not kept.
  writeFile("users.backup", "an older generation");
  startMailCatcher();
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  ASSERT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxOk);
  // Davi's line had no line end and gains one, as the rewrite ends every line it keeps.
  EXPECT_EQ(readFile("invited.users"), carlaInvitation + davi + "\n");
  std::vector<std::string> expected = usersLines;
  expected[1] = userLine(1, "bruno.costa", newPassword, 4, "Bruno Alves Costa", "bruno@mail.y.net");
  EXPECT_EQ(readFile("users"), joinLines(expected));
  // The backup holds the users file as it was just before the acceptance.
  EXPECT_EQ(readFile("users.backup"), joinLines(usersLines));
  EXPECT_EQ(modeOf("users"), 0600);
  // Only the users file gets a backup; the invitations are rewritten without one.
  EXPECT_FALSE(exists("invited.users.backup"));
  // No temporary file may remain beside the store's own files once the rewrite is done.
  EXPECT_TRUE(strayFiles({"users", "users.backup", "invited.users", kelBaxStoreLockFileName}).empty());
}

TEST_F(kelBaxInvitationsTest, FirstInvitationOfTheIdDecidesThePassword) {
  writeFile("invited.users", brunoInvitation + invitationLine(1, encode("Outra.Senha.123"), expiry + 9000));
  // This password fits the second invitation of id 1, but only the first one in the file is
  // compared, so it counts as wrong.
  kelBaxSecret second = secret("Outra.Senha.123");
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &second, &bruno), kelBaxIncorrectPassword);
  EXPECT_EQ(readFile("users"), joinLines(usersLines));
}

// A clock reading and the answer expected from an acceptance at that second.
struct expiryCase {
  const char *label;
  std::uint64_t now;
  kelBaxErrorType expected;
};

void PrintTo(const expiryCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxAcceptExpiryTest : public kelBaxInvitationsTest, public ::testing::WithParamInterface<expiryCase> {};

TEST_P(kelBaxAcceptExpiryTest, ValidUpToItsExpirySecond) {
  // The successful cases also send the welcome mail. With no relay to take it they would end in
  // kelBaxCouldNotSendEmail.
  startMailCatcher();
  // SetUp has already set the clock to its usual second, so the case's own time must be set here,
  // before the call.
  fixedNow = GetParam().now;
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), GetParam().expected);
  if (GetParam().expected == kelBaxOk) {
    // An accepted invitation disappears and Carla's stays; in the other branch neither file may
    // change.
    EXPECT_EQ(readFile("invited.users"), carlaInvitation);
  } else {
    EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
    EXPECT_EQ(readFile("users"), joinLines(usersLines));
    EXPECT_FALSE(exists("users.backup"));
  }
}

// The limit is inclusive: 1700259200 is still accepted and 1700259201 is refused. The first case
// subtracts the 72 hours again and so stands at the second of the invitation.
INSTANTIATE_TEST_SUITE_P(Expiry, kelBaxAcceptExpiryTest,
                         ::testing::Values(expiryCase{"RightAfterTheInvitation", expiry - 259200, kelBaxOk},
                                           expiryCase{"AtTheExpirySecond", expiry, kelBaxOk},
                                           expiryCase{"OneSecondLater", expiry + 1, kelBaxInvitationExpired},
                                           expiryCase{"MuchLater", expiry + 1000000, kelBaxInvitationExpired}),
                         [](const ::testing::TestParamInfo<expiryCase> &named) {
                           return std::string(named.param.label);
                         });

// Only whoever holds the temporary password learns that the invitation is there and has expired.
TEST_F(kelBaxInvitationsTest, ExpiryIsJudgedOnlyAfterThePassword) {
  // The clock is already past the expiry for both calls, so the different answers come from the
  // password alone.
  fixedNow = expiry + 1;
  kelBaxSecret wrong = secret("Wrong.Password.1");
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &wrong, &bruno), kelBaxIncorrectPassword);
  kelBaxSecret right = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &right, &bruno), kelBaxInvitationExpired);
}

// The typed temporary password is wiped once it has been checked: it is no longer in memory when the
// welcome mail starts (a relay that takes the connection and hangs up shows the moment).
TEST_F(kelBaxInvitationsTest, TypedTemporaryPasswordIsWipedBeforeTheMailStarts) {
  kelBaxSecret typed = secret(temporaryText);
  // The address is taken before the call, because the probe has to look at the old bytes
  // themselves and not just at what the secret reports.
  const char *buffer = typed.c_str();
  // This starts as true and one byte left over turns it false. It would also stay true if the
  // probe never ran, which is why the connection is asserted before the flags are judged.
  bool wiped = true;
  bool emptied = false;
  ScriptedRelay relay({relayRun([&] {
                         for (std::size_t index = 0; index < std::strlen(temporaryText); ++index)
                           wiped = wiped && buffer[index] == '\0';
                         emptied = typed.empty();
                       }),
                       relayClose()});
  setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
  setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);

  const kelBaxUserDataType bruno = invitedBruno();
  const kelBaxErrorType result = KelBaxAcceptInvite(&configuration, &typed, &bruno);
  ASSERT_TRUE(relay.wasConnected());
  EXPECT_TRUE(wiped) << "the temporary password was still in memory when the mail began";
  EXPECT_TRUE(emptied);
  // The relay hangs up without a greeting, so the mail fails; the invitation has been used up all
  // the same.
  EXPECT_EQ(result, kelBaxCouldNotSendEmail);
  EXPECT_EQ(readFile("invited.users"), carlaInvitation);
}

TEST_F(kelBaxInvitationsTest, AcceptanceRefusalsTouchNothing) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The operation wipes the typed password once checked: every call gets it typed anew.
  kelBaxSecret typed;
  // Only the last character differs from the right password.
  kelBaxSecret wrong = secret("Tmp4Bruno.Costa?");
  kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &wrong, &bruno), kelBaxIncorrectPassword);
  // Carla's password does not open Bruno's invitation.
  kelBaxSecret carlas = secret("Tmp4Carla.Dias!!");
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &carlas, &bruno), kelBaxIncorrectPassword);

  // Encoding the same password again gives another text, and the two fields are compared as
  // encoded. The confirmation therefore has to be a copy, not a second encoding.
  bruno.passwordConfirmation = encode("novasenha");
  typed = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvalidUserData);
  bruno = invitedBruno();
  // One letter too many is enough to refuse the name.
  bruno.nameConfirmation = "Bruno Alves Costas";
  typed = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvalidUserData);
  bruno = invitedBruno();
  // The address is compared with its case, so the capital B makes it a mismatch.
  bruno.emailConfirmation = "Bruno@mail.y.net";
  typed = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvalidUserData);

  bruno = invitedBruno();
  // Davi has an account but no invitation, so the right password for Bruno's invitation is of no
  // use with this id.
  bruno.userId = 3;
  typed = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvitationNotFound);

  EXPECT_EQ(KelBaxAcceptInvite(nullptr, &typed, &bruno), kelBaxNullPointer);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, nullptr, &bruno), kelBaxNullPointer);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, nullptr), kelBaxNullPointer);

  // Checked once for all the refusals above: neither file changed, no backup was made and no mail
  // was sent.
  EXPECT_EQ(readFile("users"), joinLines(usersLines));
  EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());

  // A store without invitations holds none for the account: the answer of a wrong temporary password.
  std::filesystem::remove(path("invited.users"));
  bruno = invitedBruno();
  typed = secret(temporaryText);
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvitationNotFound);
  EXPECT_FALSE(exists("invited.users"));
}

// Only an account that still awaits acceptance (no password yet) can be completed or removed by
// an invitation: one that vanished, or one that a later addition gave the invitation's id, is not
// the account the invitation was made for.
TEST_F(kelBaxInvitationsTest, InvitationOfAnAccountThatAwaitsNothingIsRefusedAndStays) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  const kelBaxUserDataType bruno = invitedBruno();
  // Two states are tried: an empty string stands for an account that has vanished, and the other
  // line is an account that already has a password.
  for (const std::string &brunoLine :
       {std::string(), userLine(1, "bruno.costa", encode("owner.chose"), 4, "Bruno Alves Costa", "bruno@mail.y.net")}) {
    std::vector<std::string> lines = usersLines;
    if (brunoLine.empty())
      lines.erase(lines.begin() + 1);
    else
      lines[1] = brunoLine;
    writeFile("users", joinLines(lines));
    kelBaxSecret typed = secret(temporaryText);
    EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxInvitationNotFound);
    // The temporary password is correct in both calls, so the refusal can only come from the state
    // of the account.
    typed = secret(temporaryText);
    EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxInvitationNotFound);
    EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
    EXPECT_EQ(readFile("users"), joinLines(lines));
    EXPECT_FALSE(exists("users.backup"));
  }
  EXPECT_TRUE(catcher.messages().empty());
}

TEST_F(kelBaxInvitationsTest, AcceptanceWithUnreadableUsersFileKeepsTheInvitation) {
  // A directory in the file's place cannot be read as a file by anyone, whereas a file with its
  // permissions removed could still be read by root.
  std::filesystem::remove(path("users"));
  std::filesystem::create_directory(path("users"));
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
}

// Enough other invitations that the rewritten invitations file outgrows a size limit that the users
// file and its backup stay well under.
std::string manyInvitations() {
  // Forty lines, for ids 10 to 49, which no test account uses. They share one encoding, since
  // nothing ever checks a password against them.
  std::string lines;
  const std::string encoding = encode("Filler.Password1");
  for (std::uint64_t id = 10; id < 50; ++id)
    lines += invitationLine(id, encoding, expiry);
  return lines;
}
// The largest size in bytes that a file written by the child process may reach.
constexpr rlim_t smallFileLimit = 4096;

TEST_F(kelBaxInvitationsTest, AcceptanceWhoseInvitationsRewriteFailsLeavesEverythingAsItWas) {
  const std::string invitations = brunoInvitation + carlaInvitation + manyInvitations();
  // Without this margin the rewrite might fit under the limit and the test would no longer
  // exercise the failure.
  ASSERT_GT(invitations.size(), smallFileLimit + 200);
  writeFile("invited.users", invitations);
  writeFile("users.backup", "an older generation");
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  // No files are listed because only the connection matters: an operation that failed to write
  // must not mail anyone.
  lockProbeRelay relay(directory(), {});
  // The size limit applies to a child process, so this process can still write its own files. The
  // child also works on its own copy of the typed password, which is why the same secret can be
  // used again further down.
  EXPECT_EQ(KelBaxTestRunInChild([&] { return static_cast<int>(KelBaxAcceptInvite(&configuration, &typed, &bruno)); },
                                 {.fileSizeLimit = smallFileLimit})
                .exitCode(),
            kelBaxCouldNotOpenFile);
  // The users file and its backup would both have fitted under the limit, yet neither may show the
  // new password if the invitation could not be removed.
  EXPECT_EQ(readFile("users"), joinLines(usersLines));
  EXPECT_EQ(readFile("users.backup"), "an older generation");
  EXPECT_EQ(readFile("invited.users"), invitations);
  EXPECT_TRUE(strayFiles({"users", "users.backup", "invited.users", kelBaxStoreLockFileName}).empty());
  EXPECT_FALSE(relay.connected());

  // The invitation can still be accepted.
  startMailCatcher();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxOk);
  // Bruno's line was the first, so cutting off its length leaves all the others in their order.
  EXPECT_EQ(readFile("invited.users"), invitations.substr(brunoInvitation.size()));
}

TEST_F(kelBaxInvitationsTest, RefusedWelcomeMailGives36AndUndoesNothing) {
  // This catcher refuses the mail. The error then reports only the missing mail: the account is
  // complete and the invitation is gone.
  startMailCatcher(true);
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxCouldNotSendEmail);
  EXPECT_EQ(readFile("invited.users"), carlaInvitation);
  EXPECT_NE(readFile("users").find(userLine(1, "bruno.costa", newPassword, 4, "Bruno Alves Costa", "bruno@mail.y.net")),
            std::string::npos);
}

TEST_F(kelBaxInvitationsTest, WelcomeMailStartsOnlyOnceTheFilesAreWrittenAndTheLockIsFree) {
  // The contents come back in the order of this list: users first, then the invitations.
  lockProbeRelay relay(directory(), {"users", "invited.users"});
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxAcceptInvite(&configuration, &typed, &bruno), kelBaxCouldNotSendEmail);
  ASSERT_TRUE(relay.connected());
  EXPECT_TRUE(relay.lockWasFree());
  ASSERT_EQ(relay.contents().size(), 2u);
  EXPECT_EQ(relay.contents()[0], readFile("users"));
  // Without this, the comparison above would also pass if the users file had never been rewritten.
  EXPECT_NE(relay.contents()[0], joinLines(usersLines));
  EXPECT_EQ(relay.contents()[1], carlaInvitation);
}

// ---- rejection -------------------------------------------------------------------------------

TEST_F(kelBaxInvitationsTest, ExpiredInvitationCanBeRejectedWithItsAccount) {
  // Both of Bruno's invitations are long past their expiry here. Rejecting does not look at the
  // clock, so an account that was never accepted can still be removed.
  fixedNow = expiry + 1000000;
  const std::string later = invitationLine(1, encode("Outra.Senha.123"), expiry + 9000);
  writeFile("invited.users", brunoInvitation + carlaInvitation + later);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  ASSERT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxOk);
  // Bruno's line is taken out and the other accounts keep their ids 0, 2 and 3; nothing is
  // renumbered.
  EXPECT_EQ(readFile("users"), terminatedLines({usersLines[0], usersLines[2], usersLines[3]}));
  EXPECT_EQ(readFile("invited.users"), carlaInvitation);
  // This rewrite keeps no backup generation.
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_FALSE(exists("invited.users.backup"));
  EXPECT_EQ(modeOf("users"), 0600);
  EXPECT_TRUE(strayFiles({"users", "invited.users", kelBaxStoreLockFileName}).empty());

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"bruno@mail.y.net"});
  EXPECT_EQ(mails[0].helo, "mail.y.net");
  const mailParts farewell = splitMail(mails[0].data);
  EXPECT_EQ(farewell.header("Subject"), configuration.projectName);
  EXPECT_EQ(farewell.body, farewellBody("bruno.costa") + "\n");
}

TEST_F(kelBaxInvitationsTest, NextAdditionTakesTheRejectedId) {
  startMailCatcher();
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  ASSERT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxOk);
  kelBaxUserDataType next = newAccount("eva.matos", encode("evasenha"), 4, "Eva Lima Matos", "eva@y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &next), kelBaxOk);
  // The new account gets the lowest free id, the gap left by Bruno, and not 4.
  EXPECT_EQ(next.userId, 1u);
  // Its line is also put in the gap, between ids 0 and 2, so the file stays sorted by id.
  EXPECT_EQ(readFile("users"),
            joinLines({usersLines[0], userLine(1, "eva.matos", next.password, 4, "Eva Lima Matos", "eva@y.net"),
                       usersLines[2], usersLines[3]}));
}

TEST_F(kelBaxInvitationsTest, RejectionRefusalsTouchNothing) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // Typed only once, unlike in the acceptance test: the calls that receive it are refused for the
  // id or a null argument before its text matters.
  kelBaxSecret typed = secret(temporaryText);
  kelBaxSecret wrong = secret("Tmp4Bruno.Costa?");
  kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &wrong, &bruno), kelBaxIncorrectPassword);
  bruno.userId = 3;
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxInvitationNotFound);
  EXPECT_EQ(KelBaxRejectInvite(nullptr, &typed, &bruno), kelBaxNullPointer);
  EXPECT_EQ(KelBaxRejectInvite(&configuration, nullptr, &bruno), kelBaxNullPointer);
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, nullptr), kelBaxNullPointer);
  EXPECT_EQ(readFile("users"), joinLines(usersLines));
  EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
  EXPECT_TRUE(catcher.messages().empty());
}

TEST_F(kelBaxInvitationsTest, RejectionWithUnreadableUsersFileKeepsTheInvitation) {
  std::filesystem::remove(path("users"));
  std::filesystem::create_directory(path("users"));
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxCouldNotOpenFile);
  // The account could not be removed, so its invitation has to stay, or nobody could reject it
  // later.
  EXPECT_EQ(readFile("invited.users"), brunoInvitation + carlaInvitation);
}

// Which of the two files a rejection rewrites outgrows the size limit: the users file, written
// first, or the invitations file after it. Either way both stay as they were.
struct rejectionWriteFailureCase {
  const char *name;
  bool usersFileFails;
};

void PrintTo(const rejectionWriteFailureCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

// Runs the same check twice, with a different one of the two files too large each time.
class kelBaxRejectionWriteFailureTest : public kelBaxInvitationsTest,
                                        public ::testing::WithParamInterface<rejectionWriteFailureCase> {};

TEST_P(kelBaxRejectionWriteFailureTest, LeavesEverythingAsItWas) {
  std::string users = joinLines(usersLines);
  std::string invitations = brunoInvitation + carlaInvitation;
  if (GetParam().usersFileFails) {
    const std::string encoding = encode("Filler.Password1");
    // The added nicknames consist of letters only and are all different: id 10 gives "filler.nka"
    // and id 36 gives "filler.nkb". Each line starts with "\n" because joinLines ends the text
    // without one.
    for (std::uint64_t id = 10; id < 50; ++id)
      users += "\n" + userLine(id,
                               "filler.n" + std::string(1, static_cast<char>('a' + id % 26)) +
                                   std::string(1, static_cast<char>('a' + id / 26)),
                               encoding, 4, "Some Body Else", "filler@y.net");
    ASSERT_GT(users.size(), smallFileLimit + 200);
  } else {
    invitations += manyInvitations();
  }
  writeFile("users", users);
  writeFile("invited.users", invitations);
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  lockProbeRelay relay(directory(), {});
  EXPECT_EQ(KelBaxTestRunInChild([&] { return static_cast<int>(KelBaxRejectInvite(&configuration, &typed, &bruno)); },
                                 {.fileSizeLimit = smallFileLimit})
                .exitCode(),
            kelBaxCouldNotOpenFile);
  // When only the invitations file is too large, the users file could have been written in full.
  // It must still read as before, or the account would be gone while its invitation remained.
  EXPECT_EQ(readFile("users"), users);
  EXPECT_EQ(readFile("invited.users"), invitations);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(strayFiles({"users", "invited.users", kelBaxStoreLockFileName}).empty());
  EXPECT_FALSE(relay.connected());
}

INSTANTIATE_TEST_SUITE_P(Rewrites, kelBaxRejectionWriteFailureTest,
                         ::testing::Values(rejectionWriteFailureCase{"UsersFileFirst", true},
                                           rejectionWriteFailureCase{"InvitationsFileAfterIt", false}),
                         [](const ::testing::TestParamInfo<rejectionWriteFailureCase> &named) {
                           return std::string(named.param.name);
                         });

TEST_F(kelBaxInvitationsTest, RefusedFarewellMailGives36AndUndoesNothing) {
  startMailCatcher(true);
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxCouldNotSendEmail);
  // The mail goes out after the removal, so a refused farewell does not bring back the account or
  // the invitation.
  EXPECT_EQ(readFile("users"), terminatedLines({usersLines[0], usersLines[2], usersLines[3]}));
  EXPECT_EQ(readFile("invited.users"), carlaInvitation);
}

TEST_F(kelBaxInvitationsTest, FarewellMailStartsOnlyOnceTheFilesAreWrittenAndTheLockIsFree) {
  lockProbeRelay relay(directory(), {"users", "invited.users"});
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  EXPECT_EQ(KelBaxRejectInvite(&configuration, &typed, &bruno), kelBaxCouldNotSendEmail);
  ASSERT_TRUE(relay.connected());
  // The lock must be free by then, so that a slow relay does not hold up other runs on the same
  // store.
  EXPECT_TRUE(relay.lockWasFree());
  ASSERT_EQ(relay.contents().size(), 2u);
  EXPECT_EQ(relay.contents()[0], terminatedLines({usersLines[0], usersLines[2], usersLines[3]}));
  EXPECT_EQ(relay.contents()[1], carlaInvitation);
}

// ---- waiting for the store's lock --------------------------------------------------------------

// Another run holds the lock: exclusively, as a change does, or shared, as a reader does (which lets
// a run that reads before taking its own lock read at once). While the operation waits for its
// lock, the holder writes what a committed invitation of Eva leaves; the operation must have read
// nothing yet, so that Eva survives its commit.
struct lockWaitCase {
  // Which operation waits, and in which mode the other run holds the lock.
  const char *name;
  bool accept;
  kelBaxStoreLockModeType holderMode;
};

void PrintTo(const lockWaitCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxInvitationLockWaitTest : public kelBaxInvitationsTest,
                                     public ::testing::WithParamInterface<lockWaitCase> {};

TEST_P(kelBaxInvitationLockWaitTest, ReadsOnlyOnceItHoldsTheLockAndKeepsWhatWasAddedMeanwhile) {
  const lockWaitCase &c = GetParam();
  // Started before the child, so that the child inherits the settings that lead its mail to the
  // catcher.
  startMailCatcher();
  kelBaxSecret typed = secret(temporaryText);
  const kelBaxUserDataType bruno = invitedBruno();
  // The child starts only once the lock is held, and holds nothing of this process's lock itself.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  kelBaxTestChild child([&] {
    // The child closes its own copy of the writing end, as otherwise its read would never see the
    // end of the pipe.
    close(start[1]);
    char byte = 0;
    // A read interrupted by a signal is repeated, so the child cannot start before the lock is
    // held.
    while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return static_cast<int>(c.accept ? KelBaxAcceptInvite(&configuration, &typed, &bruno)
                                     : KelBaxRejectInvite(&configuration, &typed, &bruno));
  });
  close(start[0]);
  ASSERT_GT(child.pid(), 0);
  kelBaxStoreLock held;
  ASSERT_EQ(held.acquire(&configuration, c.holderMode), kelBaxOk);
  // This lets the child go, now that the lock is held.
  close(start[1]);

  const bool blocked = waitUntilBlockedOnLock(child.pid());
  // Noted before the lock is released, since after that the child is free to end at any time.
  const bool endedEarly = child.hasEnded();
  const std::string eva = userLine(4, "eva.matos", "", 4, "Eva Lima Matos", "eva@y.net");
  const std::string evaInvitation = invitationLine(4, encode("Tmp4Eva.Matos!!!"), expiry);
  // Written while the child waits. Had it read the files before getting the lock, it would write
  // back its older copy and Eva would be lost.
  writeFile("users", joinLines({usersLines[0], usersLines[1], usersLines[2], usersLines[3], eva}));
  writeFile("invited.users", brunoInvitation + carlaInvitation + evaInvitation);
  held.release();
  // The child is waited for before anything is asserted, so a failed check cannot leave it
  // running.
  const kelBaxTestChildResult run = child.wait();

  EXPECT_TRUE(blocked) << "the operation never waited for the lock";
  ASSERT_FALSE(endedEarly) << "the operation ended while the lock was held";
  EXPECT_EQ(run.exitCode(), kelBaxOk);
  const std::string users = readFile("users");
  EXPECT_NE(users.find(eva), std::string::npos) << users;
  // Bruno's invitation is gone in both operations, and Eva's, added during the wait, is kept.
  EXPECT_EQ(readFile("invited.users"), carlaInvitation + evaInvitation);
  if (c.accept)
    EXPECT_NE(users.find(userLine(1, "bruno.costa", newPassword, 4, "Bruno Alves Costa", "bruno@mail.y.net")),
              std::string::npos)
        << users;
  else
    EXPECT_EQ(users.find("bruno.costa"), std::string::npos) << users;
}

// The shared cases matter on their own: a run that first read under a shared lock would not be
// stopped by a reader and would work from files without Eva.
INSTANTIATE_TEST_SUITE_P(Holders, kelBaxInvitationLockWaitTest,
                         ::testing::Values(lockWaitCase{"AcceptBehindAChange", true, kelBaxExclusiveLock},
                                           lockWaitCase{"AcceptBehindAReader", true, kelBaxSharedLock},
                                           lockWaitCase{"RejectBehindAChange", false, kelBaxExclusiveLock},
                                           lockWaitCase{"RejectBehindAReader", false, kelBaxSharedLock}),
                         [](const ::testing::TestParamInfo<lockWaitCase> &named) {
                           return std::string(named.param.name);
                         });

} // namespace
