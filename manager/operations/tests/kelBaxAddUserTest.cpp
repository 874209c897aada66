// Adding accounts and inviting users.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <cstring>
#include <deque>
#include <set>
#include <sys/wait.h>

#include "kelBaxAddUser.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitationTestSupport.h"
#include "kelBaxInvitations.h"
#include "kelBaxNicknames.h"

using namespace kelBaxInvitationTest;
using namespace kelBaxOperationsTest;

namespace {

// Adds accounts to a store on disk and compares the resulting files byte by byte, together with
// the backup, the invitations and the caught mails. A record with an encoded password is simply
// added; one with an empty password also gets a temporary password, filed in invited.users and
// mailed, unless it is the first administrator. Four parameterized suites cover the choice of the
// id, conflicts, the form of rewritten lines and a file that changed after the nickname was
// chosen. The rest deals with failures halfway, the order of writing and mailing, and processes
// that compete for the store lock. This line opens nearly all of the users files used here.
const std::string adminLine = userLine(0, "ana.lima", encode("segredo1", kelBaxDes), 1, "Ana Maria Lima", "ana@x.org");

class kelBaxAddUserTest : public kelBaxInvitationFixture {
protected:
  // Has a password, so adding this record neither files an invitation nor needs a mail catcher.
  kelBaxUserDataType bruno() const {
    return newAccount("bruno.costa", encode("bruno123"), 4, "Bruno Alves Costa", "bruno@y.net");
  }
};

TEST_F(kelBaxAddUserTest, FirstAccountIsTheSingleAdministratorLineInAPrivateFile) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The password is empty, yet no invitation is made for the first account; its id is always 0.
  kelBaxUserDataType administrator = newAccount("ana.lima", "", 1, "Ana Maria Lima", "ana@x.org");
  // A wrong id on purpose: the call must ignore it and write 0.
  administrator.userId = 7;
  ASSERT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxOk);
  EXPECT_EQ(readFile("users"), "0:ana.lima::1:Ana Maria Lima:ana@x.org");
  EXPECT_EQ(modeOf("users"), 0600);
  // There was no earlier users file, so there is nothing to keep as a backup.
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_FALSE(exists("invited.users"));
  EXPECT_TRUE(strayFiles({"users", kelBaxStoreLockFileName}).empty());
  EXPECT_TRUE(catcher.messages().empty());
}

TEST_F(kelBaxAddUserTest, NoUsersFileAndAnotherProfileCreatesNothing) {
  // Only a record with profile 1 may found the store; this one has profile 4.
  kelBaxUserDataType user = bruno();
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidProfile);
  EXPECT_FALSE(exists("users"));
  // The lock is taken before the refusal, so its file is the one thing that may be left behind.
  EXPECT_TRUE(strayFiles({kelBaxStoreLockFileName}).empty());
}

TEST_F(kelBaxAddUserTest, UsersFileThatExistsRefusesASecondAdministrator) {
  writeFile("users", adminLine);
  kelBaxUserDataType administrator = newAccount("carla.dias", "", 1, "Carla Souza Dias", "carla@x.org");
  EXPECT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxUsersFileAlreadyExists);
  EXPECT_EQ(readFile("users"), adminLine);
  EXPECT_FALSE(exists("users.backup"));
  // An empty users file exists as well.
  writeFile("users", "");
  // For an administrator the existence of the file decides, not its content. An account with
  // profile 4 does go into an empty file, as the EmptyFile case below shows.
  EXPECT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxUsersFileAlreadyExists);
  EXPECT_EQ(readFile("users"), "");
}

TEST_F(kelBaxAddUserTest, FirstUsersFileThatCannotBeCreatedGives29) {
  // Points to a directory that does not exist, so the first users file has nowhere to go.
  configuration.dataDirectory = directory().string() + "/missing/";
  kelBaxUserDataType administrator = newAccount("ana.lima", "", 1, "Ana Maria Lima", "ana@x.org");
  EXPECT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxCouldNotOpenFile);
  // The refusal of the profile does not depend on the directory.
  kelBaxUserDataType user = bruno();
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidProfile);
  EXPECT_FALSE(exists("missing"));
}

TEST_F(kelBaxAddUserTest, UsersFileThatExistsButCannotBeReadIsNeverReplaced) {
  // A directory under the file's name exists but cannot be read as a file, which separates the two
  // checks below.
  std::filesystem::create_directory(path("users"));
  kelBaxUserDataType administrator = newAccount("ana.lima", "", 1, "Ana Maria Lima", "ana@x.org");
  // Existence alone settles this refusal, so nothing is opened; the ordinary account after it
  // needs the content and fails on opening.
  EXPECT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxUsersFileAlreadyExists);
  kelBaxUserDataType user = bruno();
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxCouldNotOpenFile);
  EXPECT_TRUE(std::filesystem::is_directory(path("users")));
}

TEST_F(kelBaxAddUserTest, MissingArguments) {
  kelBaxUserDataType user = bruno();
  EXPECT_EQ(KelBaxAddUser(&configuration, nullptr), kelBaxInvalidUserData);
  // The record is judged before the configuration.
  EXPECT_EQ(KelBaxAddUser(nullptr, nullptr), kelBaxInvalidUserData);
  EXPECT_EQ(KelBaxAddUser(nullptr, &user), kelBaxNullPointer);
  configuration.usersDataFilename = "bad#name";
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidFileName);
  // The file name is still bad as well, so this answer shows that the directory is checked before
  // the name.
  configuration.dataDirectory = "relative#dir/";
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidFilePath);
}

TEST_F(kelBaxAddUserTest, FieldThatWouldForgeALineIsRefused) {
  writeFile("users", adminLine);
  // The line break would add a second record with profile 1, and the colon would push the later
  // fields one place on.
  for (const char *name : {"Bruno\n1:evil:x:1:Evil:e@x.org", "Bruno:Costa"}) {
    kelBaxUserDataType user = bruno();
    user.name = name;
    EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidUserData) << name;
  }
  EXPECT_EQ(readFile("users"), adminLine);
  EXPECT_FALSE(exists("users.backup"));
}

// ---- the id rule and the place of the new record -------------------------------------------

struct idCase {
  const char *label;
  // The ids already in the file, in file order.
  std::vector<std::uint64_t> ids;
  std::uint64_t newId;
  std::size_t place; // index of the new record in the rewritten file
};

// GoogleTest finds this by the type of the parameter and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const idCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxAddUserIdTest : public kelBaxAddUserTest, public ::testing::WithParamInterface<idCase> {};

// The new id is one more than that of the first record whose successor is not the next number, and
// the record goes right behind it. With ids 0, 2, 3, 5 the gap after 0 gives id 1 at index 1; the
// gap before 5 is not looked at.
TEST_P(kelBaxAddUserIdTest, LowestFreeIdOfTheFirstGap) {
  std::vector<std::string> lines;
  for (const std::uint64_t id : GetParam().ids)
    lines.push_back(userLine(id, "user.n" + std::to_string(id), encode("abcdef", kelBaxDes), id == 0 ? 1 : 4,
                             "User Number Something", "u" + std::to_string(id) + "@x.org"));
  const std::string before = joinLines(lines);
  writeFile("users", before);

  kelBaxUserDataType user = bruno();
  ASSERT_EQ(KelBaxAddUser(&configuration, &user), kelBaxOk);
  EXPECT_EQ(user.userId, GetParam().newId);
  // Builds the expected file from the old lines, with the new one put in at its place. The
  // password comes from the record, since its encoding is made anew in each run.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(GetParam().place),
               userLine(GetParam().newId, user.nickname, user.password, 4, user.name, user.email));
  EXPECT_EQ(readFile("users"), joinLines(lines));
  // The backup holds the bytes from before the addition, not a rewritten form of them.
  EXPECT_EQ(readFile("users.backup"), before);
  EXPECT_EQ(modeOf("users"), 0600);
  EXPECT_FALSE(exists("invited.users"));
  EXPECT_TRUE(strayFiles({"users", "users.backup", kelBaxStoreLockFileName}).empty());
}

// A file that starts at 1 does not get id 0 filled in: with 1 alone the new id is 2, and with 1
// and 2 it is 3. Only an empty file gives 0.
INSTANTIATE_TEST_SUITE_P(Gaps, kelBaxAddUserIdTest,
                         ::testing::Values(idCase{"NoGap", {0, 1, 2}, 3, 3}, idCase{"GapAfterOne", {0, 1, 3}, 2, 2},
                                           idCase{"FirstGapWins", {0, 2, 3, 5}, 1, 1},
                                           idCase{"WideGap", {0, 1, 4}, 2, 2}, idCase{"AdministratorOnly", {0}, 1, 1},
                                           idCase{"EmptyFile", {}, 0, 0},
                                           idCase{"LaterGapsIgnored", {0, 1, 2, 4, 5, 7}, 3, 3},
                                           // No id is given twice, even in a file that does not start at 0.
                                           idCase{"StartsAboveZero", {1}, 2, 1},
                                           idCase{"StartsAboveZeroNoGap", {1, 2}, 3, 2}),
                         [](const ::testing::TestParamInfo<idCase> &named) { return std::string(named.param.label); });

// ---- conflicts -------------------------------------------------------------------------------

struct conflictCase {
  const char *label;
  std::vector<std::string> lines; // after the administrator's
  kelBaxErrorType expected;
};

void PrintTo(const conflictCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxAddUserConflictTest : public kelBaxAddUserTest, public ::testing::WithParamInterface<conflictCase> {};

TEST_P(kelBaxAddUserConflictTest, FirstConflictInFileOrderDecides) {
  std::vector<std::string> lines{adminLine};
  // The administrator comes first in every case, so the lines of a case start on the second line
  // of the file.
  lines.insert(lines.end(), GetParam().lines.begin(), GetParam().lines.end());
  const std::string before = joinLines(lines);
  writeFile("users", before);
  startMailCatcher();
  // The empty password makes this an invitation, so the refused cases can also show that none was
  // filed.
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), GetParam().expected);
  if (GetParam().expected != kelBaxOk) {
    EXPECT_EQ(readFile("users"), before);
    EXPECT_FALSE(exists("users.backup"));
    EXPECT_FALSE(exists("invited.users"));
    EXPECT_TRUE(strayFiles({"users", kelBaxStoreLockFileName}).empty());
  }
}

// Each line is judged before the next is read. A conflict therefore wins over a broken line
// further down, and a broken line wins over a conflict after it. Within one record the nickname is
// compared before the address, and both comparisons tell capitals from small letters.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, kelBaxAddUserConflictTest,
    ::testing::Values(
        conflictCase{
            "Nickname", {userLine(1, "bruno.costa", "", 4, "Other Name Here", "o@x.org")}, kelBaxNicknameAlreadyExists},
        conflictCase{
            "Email", {userLine(1, "other.name", "", 4, "Other Name Here", "bruno@y.net")}, kelBaxEmailAlreadyExists},
        conflictCase{"EmailFirstThenNickname",
                     {userLine(1, "other.name", "", 4, "Other Name Here", "bruno@y.net"),
                      userLine(2, "bruno.costa", "", 4, "Other Name Here", "p@x.org")},
                     kelBaxEmailAlreadyExists},
        conflictCase{"NicknameFirstThenEmail",
                     {userLine(1, "bruno.costa", "", 4, "Other Name Here", "p@x.org"),
                      userLine(2, "other.name", "", 4, "Other Name Here", "bruno@y.net")},
                     kelBaxNicknameAlreadyExists},
        conflictCase{"BothInOneRecordIsNickname",
                     {userLine(1, "bruno.costa", "", 4, "Other Name", "bruno@y.net")},
                     kelBaxNicknameAlreadyExists},
        conflictCase{"ConflictBeforeCorruptLine",
                     {userLine(1, "bruno.costa", "", 4, "Other Name Here", "o@x.org"), "x:broken"},
                     kelBaxNicknameAlreadyExists},
        conflictCase{"CorruptLineBeforeConflict",
                     {"2:five:fields:4:only", userLine(3, "bruno.costa", "", 4, "Other Name Here", "o@x.org")},
                     kelBaxUserFileCorrupted},
        conflictCase{"NicknameCaseCounts", {userLine(1, "Bruno.Costa", "", 4, "Other Name Here", "o@x.org")}, kelBaxOk},
        conflictCase{
            "EmailCaseCounts", {userLine(1, "other.name", "", 4, "Other Name Here", "Bruno@y.net")}, kelBaxOk}),
    [](const ::testing::TestParamInfo<conflictCase> &named) { return std::string(named.param.label); });

// ---- the rewritten file ----------------------------------------------------------------------

// Unchanged lines are copied as they stand only where that gives the bytes the writer would make of
// their records; every other line is written in the writer's form.
struct rewriteCase {
  const char *label;
  std::string before;
  // The marker stands for the whole new line, whose id and encoding are known only after the
  // addition.
  std::string after; // with "NEW" for the new line
};

void PrintTo(const rewriteCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxAddUserRewriteTest : public kelBaxAddUserTest, public ::testing::WithParamInterface<rewriteCase> {};

// The administrator's line with an empty id field and its profile written "01".
std::string withProfile01(std::string line) { return line.replace(line.find(":1:Ana"), 6, ":01:Ana"); }

// Carla has id 1 and David id 3, so with both in the file the new record gets id 2 and lands
// between them.
const std::string carlaLine = userLine(1, "carla.dias", "", 4, "Carla Souza Dias", "c@x.org");
const std::string davidLine = userLine(3, "david.reis", "", 4, "David Melo Reis", "d@x.org");

TEST_P(kelBaxAddUserRewriteTest, SameBytesAsTheWriterWouldMake) {
  writeFile("users", GetParam().before);
  kelBaxUserDataType user = bruno();
  ASSERT_EQ(KelBaxAddUser(&configuration, &user), kelBaxOk);
  std::string expected = GetParam().after;
  // The id comes from the record that the call filled in, so one expected text serves cases with
  // different new ids.
  expected.replace(expected.find("NEW"), 3,
                   userLine(user.userId, user.nickname, user.password, 4, user.name, user.email));
  EXPECT_EQ(readFile("users"), expected);
  EXPECT_EQ(readFile("users.backup"), GetParam().before);
}

// Numbers lose their leading zeros: "001" becomes 1, "0004" becomes 4, and the empty id of the
// administrator becomes 0. Whatever follows the address is dropped, even a lone colon. A carriage
// return counts as part of the address and stays. The rewritten file ends without a newline,
// whether or not the old one had one.
INSTANTIATE_TEST_SUITE_P(
    Forms, kelBaxAddUserRewriteTest,
    ::testing::Values(
        rewriteCase{"WriterForm", joinLines({adminLine, carlaLine, davidLine}),
                    joinLines({adminLine, carlaLine, "NEW", davidLine})},
        rewriteCase{"LastNewlineGoesWhenTheNewLineIsNotLast", adminLine + "\n" + davidLine + "\n",
                    joinLines({adminLine, "NEW", davidLine})},
        rewriteCase{"LastNewlineKeptBeforeTheNewLastLine", joinLines({adminLine, carlaLine}) + "\n",
                    joinLines({adminLine, carlaLine, "NEW"})},
        rewriteCase{
            "NumbersInTheShortestForm",
            joinLines({withProfile01(adminLine.substr(1)), "001:carla.dias::0004:Carla Souza Dias:c@x.org", davidLine}),
            joinLines({adminLine, carlaLine, "NEW", davidLine})},
        rewriteCase{"FieldsAfterTheEmailDropped",
                    joinLines({adminLine, carlaLine + ":left:over", "3:david.reis::4:David Melo Reis:d@x.org:"}),
                    joinLines({adminLine, carlaLine, "NEW", davidLine})},
        rewriteCase{"CarriageReturnKeptInTheField", joinLines({adminLine + "\r", carlaLine + "\r", davidLine}),
                    joinLines({adminLine + "\r", carlaLine + "\r", "NEW", davidLine})}),
    [](const ::testing::TestParamInfo<rewriteCase> &named) { return std::string(named.param.label); });

// An empty last field reads only when a newline follows it: such a record cannot become the last
// line, and the addition that would make it so changes nothing.
TEST_F(kelBaxAddUserTest, RecordThatWouldNotReadBackAsTheLastLineGives30) {
  // Carla has id 2, so the new record takes id 1 and goes before hers. Her line would then end the
  // file with an empty address and no newline.
  const std::string before = adminLine + "\n" + userLine(2, "carla.dias", "", 4, "Carla Souza Dias", "") + "\n";
  writeFile("users", before);
  kelBaxUserDataType user = bruno();
  // The error concerns the neighbour's record and not the new one, which is valid by itself.
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidUserData);
  EXPECT_EQ(readFile("users"), before);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(strayFiles({"users", kelBaxStoreLockFileName}).empty());
}

// ---- what the nickname's choice prepared -----------------------------------------------------

TEST_F(kelBaxAddUserTest, PlanOfTheFileAsItStillIsDecidesAsAReadWould) {
  const std::string before = joinLines({adminLine, davidLine});
  writeFile("users", before);
  // Filled while the nickname is chosen and handed to the addition, which can then decide without
  // reading an unchanged file again.
  kelBaxAdditionPlan plan;
  kelBaxUserDataType user = bruno();
  ASSERT_EQ(KelBaxSelectNicknameForAddition(user.name.c_str(), user.email, &user.nickname, &configuration, &plan),
            kelBaxOk);
  EXPECT_EQ(user.nickname, "bruno.costa");
  ASSERT_EQ(KelBaxAddUser(&configuration, &user, &plan), kelBaxOk);
  // The file holds ids 0 and 3, so the plan leads to id 1, as a fresh read would.
  EXPECT_EQ(user.userId, 1u);
  EXPECT_EQ(readFile("users"),
            joinLines({adminLine, userLine(1, "bruno.costa", user.password, 4, user.name, user.email), davidLine}));
  EXPECT_EQ(readFile("users.backup"), before);

  // An address that an account has is refused from the plan as well.
  const std::string now = readFile("users");
  // The address is David's. Choosing the nickname still succeeds; only the addition refuses.
  kelBaxUserDataType other = newAccount("", encode("outra123"), 4, "Carla Souza Dias", "d@x.org");
  kelBaxAdditionPlan second;
  ASSERT_EQ(KelBaxSelectNicknameForAddition(other.name.c_str(), other.email, &other.nickname, &configuration, &second),
            kelBaxOk);
  EXPECT_EQ(KelBaxAddUser(&configuration, &other, &second), kelBaxEmailAlreadyExists);
  EXPECT_EQ(readFile("users"), now);
}

TEST_F(kelBaxAddUserTest, PlanOfAFileThatChangedSinceIsNotUsed) {
  writeFile("users", joinLines({adminLine, davidLine}));
  // Made while ids 0 and 3 were in the file, so it holds id 1 and bruno.costa to be free.
  kelBaxAdditionPlan plan;
  kelBaxUserDataType user = bruno();
  ASSERT_EQ(KelBaxSelectNicknameForAddition(user.name.c_str(), user.email, &user.nickname, &configuration, &plan),
            kelBaxOk);
  // Meanwhile another run takes the free id, and one more the very nickname.
  kelBaxUserDataType carla = newAccount("carla.dias", "", 4, "Carla Souza Dias", "c@x.org");
  // With a password no invitation is made, so this test needs no mail catcher.
  carla.password = encode("carla123");
  ASSERT_EQ(KelBaxAddUser(&configuration, &carla), kelBaxOk);
  ASSERT_EQ(carla.userId, 1u);
  // Copies the chosen nickname under another address, so that nickname is the only conflict left
  // when the first record is added.
  kelBaxUserDataType same = user;
  same.email = "another@y.net";
  ASSERT_EQ(KelBaxAddUser(&configuration, &same), kelBaxOk);
  ASSERT_EQ(same.userId, 2u);
  const std::string now = readFile("users");
  // The old plan knows no bruno.costa; this answer can come only from the file as it is now.
  EXPECT_EQ(KelBaxAddUser(&configuration, &user, &plan), kelBaxNicknameAlreadyExists);
  EXPECT_EQ(readFile("users"), now);

  // A plan for another nickname or address than the record's is not used either.
  kelBaxUserDataType erika = newAccount("erika.nunes", encode("erika123"), 4, "Erika Lopes Nunes", "c@x.org");
  kelBaxAdditionPlan forErika;
  std::string chosen;
  ASSERT_EQ(KelBaxSelectNicknameForAddition(erika.name.c_str(), "e@x.org", &chosen, &configuration, &forErika),
            kelBaxOk);
  EXPECT_EQ(KelBaxAddUser(&configuration, &erika, &forErika), kelBaxEmailAlreadyExists);
  // Now the record agrees with the address of the plan. Ids 0 to 3 are taken, so the new one is 4.
  erika.email = "e@x.org";
  ASSERT_EQ(KelBaxAddUser(&configuration, &erika, &forErika), kelBaxOk);
  EXPECT_EQ(erika.userId, 4u);
}

// A file that changed after the nickname's choice is read again; when it only grew past the lines
// that read knew (here another run's line at the end, put in place as every commit puts a file),
// only the lines from the last one it knew on are.
struct changedCase {
  const char *label;
  std::vector<std::string> before; // after the administrator's
  // The file as it stands when the addition runs, after the plan was made from the lines of
  // before.
  std::vector<std::string> now;    // after the administrator's
  kelBaxErrorType expected;
  std::vector<std::string> after; // after the administrator's, "NEW" for the new line
};

void PrintTo(const changedCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxAddUserChangedTest : public kelBaxAddUserTest, public ::testing::WithParamInterface<changedCase> {};

// Id 4 follows David's 3, so this line can be added at the end without closing the gap before him.
const std::string erikaLine = userLine(4, "erika.nunes", "", 4, "Erika Lopes Nunes", "e@x.org");
// Carla's record with padded numbers, which reads the same but must be written in the short form.
const std::string carlaOddForm = "001:carla.dias::0004:Carla Souza Dias:c@x.org";

TEST_P(kelBaxAddUserChangedTest, ReadAgainDecidesAsAWholeRead) {
  std::vector<std::string> lines{adminLine};
  lines.insert(lines.end(), GetParam().before.begin(), GetParam().before.end());
  writeFile("users", joinLines(lines));
  kelBaxAdditionPlan plan;
  kelBaxUserDataType user = bruno();
  ASSERT_EQ(KelBaxSelectNicknameForAddition(user.name.c_str(), user.email, &user.nickname, &configuration, &plan),
            kelBaxOk);
  ASSERT_EQ(user.nickname, "bruno.costa");
  std::vector<std::string> now{adminLine};
  now.insert(now.end(), GetParam().now.begin(), GetParam().now.end());
  // Written aside and renamed, so the path leads to a new file and not to the old one with other
  // content.
  writeFile("users.next", joinLines(now));
  std::filesystem::rename(path("users.next"), path("users"));

  EXPECT_EQ(KelBaxAddUser(&configuration, &user, &plan), GetParam().expected);
  if (GetParam().expected != kelBaxOk) {
    // A refusal leaves the other run's file in place and does not bring back the one the plan was
    // made from.
    EXPECT_EQ(readFile("users"), joinLines(now));
    return;
  }
  std::vector<std::string> after{adminLine};
  for (const std::string &line : GetParam().after)
    after.push_back(line == "NEW" ? userLine(user.userId, user.nickname, user.password, 4, user.name, user.email)
                                  : line);
  EXPECT_EQ(readFile("users"), joinLines(after));
  // The backup must be the file found at the addition, including the lines the plan never saw.
  EXPECT_EQ(readFile("users.backup"), joinLines(now));
}

// A gap before the last known line still counts: in GapInTheLastLineKnown id 1 goes before David
// although the file grew behind him. Odd forms in the part already known are still rewritten. A
// longer file is not proof of mere growth: in ChangedBeforeTheLastLineKnown an earlier line has
// taken the new address. A file that shrank to ids 0 and 1 gives id 2.
INSTANTIATE_TEST_SUITE_P(
    Changes, kelBaxAddUserChangedTest,
    ::testing::Values(
        changedCase{"Grew",
                    {carlaLine},
                    {carlaLine, userLine(2, "erika.nunes", "", 4, "Erika Lopes Nunes", "e@x.org")},
                    kelBaxOk,
                    {carlaLine, userLine(2, "erika.nunes", "", 4, "Erika Lopes Nunes", "e@x.org"), "NEW"}},
        changedCase{"GrewByTheAddress",
                    {carlaLine},
                    {carlaLine, userLine(2, "erika.nunes", "", 4, "Erika Lopes Nunes", "bruno@y.net")},
                    kelBaxEmailAlreadyExists,
                    {}},
        changedCase{"GrewByTheNickname",
                    {carlaLine},
                    {carlaLine, userLine(2, "bruno.costa", "", 4, "Bruno Alves Costa", "e@x.org")},
                    kelBaxNicknameAlreadyExists,
                    {}},
        changedCase{
            "GapInTheLastLineKnown", {davidLine}, {davidLine, erikaLine}, kelBaxOk, {"NEW", davidLine, erikaLine}},
        changedCase{"OddFormBeforeTheLastLineKnown",
                    {carlaOddForm, davidLine},
                    {carlaOddForm, davidLine, erikaLine},
                    kelBaxOk,
                    {carlaLine, "NEW", davidLine, erikaLine}},
        changedCase{"GrewByABrokenLine", {carlaLine}, {carlaLine, "2:broken"}, kelBaxUserFileCorrupted, {}},
        changedCase{"ChangedBeforeTheLastLineKnown",
                    {carlaLine, davidLine},
                    {userLine(1, "carla.dias", "", 4, "Carla Souza Dias", "bruno@y.net"), davidLine, erikaLine},
                    kelBaxEmailAlreadyExists,
                    {}},
        changedCase{"Shrank", {carlaLine, davidLine}, {carlaLine}, kelBaxOk, {carlaLine, "NEW"}}),
    [](const ::testing::TestParamInfo<changedCase> &named) { return std::string(named.param.label); });

// A file of the records that a new id may have left that does not read is never written over: the
// addition, with or without its invitation, is refused and nothing changes.
TEST_F(kelBaxAddUserTest, LeftoverFileThatDoesNotReadRefusesTheAddition) {
  const std::string before = joinLines({adminLine, userLine(1, "carla.dias", "", 4, "Carla Souza Dias", "c@x.org")});
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // Two files, each with and without an invitation, make four passes. Even an account with a
  // password is refused, because either file may hold a leftover record for its id.
  for (const char *file : {"invited.users", "requesting.users"})
    for (const bool invited : {false, true}) {
      SCOPED_TRACE(std::string(file) + (invited ? " (invitation)" : ""));
      writeFile("users", before);
      // Each pass starts from the same state, so the broken file is the only thing that can cause
      // the refusal.
      std::filesystem::remove(path("users.backup"));
      std::filesystem::remove(path("invited.users"));
      std::filesystem::remove(path("requesting.users"));
      writeFile(file, "broken line\n");
      kelBaxUserDataType user =
          newAccount("bruno.costa", invited ? "" : encode("bruno123"), 4, "Bruno Alves Costa", "bruno@y.net");
      EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxUserFileCorrupted);
      EXPECT_EQ(readFile("users"), before);
      EXPECT_EQ(readFile(file), "broken line\n");
      EXPECT_FALSE(exists("users.backup"));
      // The refusal comes before any mail, so nobody gets a password for an account that does not
      // exist.
      EXPECT_TRUE(catcher.messages().empty());
    }
}

// ---- invitations -----------------------------------------------------------------------------

TEST_F(kelBaxAddUserTest, InvitationStoresSha512TemporaryPasswordAndMailsIt) {
  // The configured method does not apply to temporary passwords.
  configuration.defaultEncodingAlgorithm = kelBaxDes;
  // The project name is expected again as the subject of the mail.
  configuration.projectName = "Projeto Kel";
  writeFile("users", adminLine);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@mail.y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &user), kelBaxOk);
  EXPECT_EQ(user.userId, 1u);
  // The password field stays empty: an invited account has none yet, and the temporary one is kept
  // only in the invitations file.
  EXPECT_EQ(readFile("users"),
            joinLines({adminLine, userLine(1, "bruno.costa", "", 4, "Bruno Alves Costa", "bruno@mail.y.net")}));
  EXPECT_EQ(readFile("users.backup"), adminLine);

  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  ASSERT_EQ(invitations.size(), 1u);
  const kelBaxInvitationDataType &invitation = invitations[0];
  EXPECT_EQ(invitation.userId, 1u);
  // The clock stands at 1700000000 and 72 hours are 259200 seconds, so the invitation ends at
  // 1700259200.
  EXPECT_EQ(invitation.expirationTime, 1700000000u + 259200u);
  EXPECT_EQ(readFile("invited.users"), invitationLine(1, invitation.temporaryPassword, invitation.expirationTime));
  // A SHA-512 crypt string with a full salt has 3 characters of "$6$", 16 of salt, a dollar sign
  // and 86 of hash, which makes 106.
  EXPECT_EQ(invitation.temporaryPassword.size(), 106u);
  EXPECT_EQ(invitation.temporaryPassword.compare(0, 3, "$6$"), 0);
  EXPECT_EQ(modeOf("invited.users"), 0600);

  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1u);
  // The greeting is expected to carry the domain of the recipient's address, which is why that
  // address has a domain of its own here.
  EXPECT_EQ(mails[0].helo, "mail.y.net");
  EXPECT_EQ(mails[0].mailFrom, kelBaxSenderAddress);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"bruno@mail.y.net"});
  const mailParts mail = splitMail(mails[0].data);
  EXPECT_EQ(mail.header("Subject"), "Projeto Kel");
  const std::string temporaryPassword = temporaryPasswordOf(mail.body);
  ASSERT_EQ(temporaryPassword.size(), 16u);
  for (const char character : temporaryPassword)
    EXPECT_NE(std::strchr(kelBaxPasswordCharacters, character), nullptr) << character;
  // Compares the whole text with the password and nickname filled in, so any other change to the
  // wording shows as well.
  EXPECT_EQ(mail.body, invitationBody(temporaryPassword, "bruno.costa") + "\n");
  // The umlaut is one byte, F6, as in Latin-1. The literal is split because the c that follows is
  // a hexadecimal digit and would be read as part of the escape.
  EXPECT_NE(mail.body.find("m\xF6"
                           "chten"),
            std::string::npos);
  EXPECT_NE(mail.body.find("Tempor\xE4"
                           "res"),
            std::string::npos);
  EXPECT_NE(mail.body.find("g\xFC"
                           "ltig"),
            std::string::npos);
  // The mailed password is the one whose encoding was filed.
  kelBaxSecret typed = secret(temporaryPassword.c_str());
  // Ties the two halves together: what the user types from the mail must match what the store
  // filed.
  EXPECT_EQ(KelBaxCheckPassword(&typed, invitation.temporaryPassword.c_str()), kelBaxOk);
}

TEST_F(kelBaxAddUserTest, TemporaryPasswordsDifferFromOneInvitationToTheNext) {
  writeFile("users", adminLine);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType first = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  kelBaxUserDataType second = newAccount("carla.dias", "", 4, "Carla Souza Dias", "carla@y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &first), kelBaxOk);
  ASSERT_EQ(KelBaxAddUser(&configuration, &second), kelBaxOk);
  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 2u);
  // A repeated password would let one invited user log in as the other.
  EXPECT_NE(temporaryPasswordOf(splitMail(mails[0].data).body), temporaryPasswordOf(splitMail(mails[1].data).body));
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  ASSERT_EQ(invitations.size(), 2u);
  // Invitations stand in the order in which they were made, here also the order of the ids.
  EXPECT_EQ(invitations[0].userId, 1u);
  EXPECT_EQ(invitations[1].userId, 2u);
}

TEST_F(kelBaxAddUserTest, InvitationAfterALastLineWithoutNewlineGoesOnALineOfItsOwn) {
  writeFile("users", joinLines({adminLine, userLine(1, "carla.dias", "", 4, "Carla Souza Dias", "c@x.org")}));
  // The last line has no newline, so plain appending would run the new invitation into its expiry
  // time.
  const std::string earlier = "1:" + encode("temporario") + ":1700000999";
  writeFile("invited.users", earlier);
  startMailCatcher();
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &user), kelBaxOk);
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  ASSERT_EQ(invitations.size(), 2u);
  // The earlier line stays as it was, and a newline is put between it and the new one.
  EXPECT_EQ(readFile("invited.users"),
            earlier + "\n" + invitationLine(2, invitations[1].temporaryPassword, 1700259200));
}

TEST_F(kelBaxAddUserTest, InvitationLeftForAFreeIdDoesNotShadowTheNewOne) {
  // What remains of an account removed without its invitation.
  writeFile("users", adminLine);
  // Belongs to an id that this addition does not give out, so it must survive.
  const std::string other = invitationLine(5, encode("outrasenha"), 1700000500);
  // The leftover for id 1 runs until 1800000000, far past the clock, so it would still be valid
  // for whoever gets that id.
  writeFile("invited.users", invitationLine(1, encode("velhasenha"), 1800000000) + other);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  ASSERT_EQ(KelBaxAddUser(&configuration, &user), kelBaxOk);
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  ASSERT_EQ(invitations.size(), 2u);
  // The old line for id 1 is gone, the one for id 5 is kept, and the new invitation comes last.
  EXPECT_EQ(readFile("invited.users"), other + invitationLine(1, invitations[1].temporaryPassword, 1700259200));
  ASSERT_EQ(catcher.messages().size(), 1u);
  // The mailed password must open the new invitation and not the leftover one.
  kelBaxSecret mailed = secret(temporaryPasswordOf(splitMail(catcher.messages()[0].data).body).c_str());
  EXPECT_EQ(KelBaxCheckPassword(&mailed, invitations[1].temporaryPassword.c_str()), kelBaxOk);
}

// The second write of an invitation fails: the users file and its backup are as they were.
TEST_F(kelBaxAddUserTest, InvitationsFileThatCannotBeOpenedTakesTheAccountBack) {
  const std::string before = joinLines({adminLine, userLine(1, "carla.dias", "", 4, "Carla Souza Dias", "c@x.org")});
  writeFile("users", before);
  // A text of its own shows whether the old backup was really put back; a copy of the current
  // users file would look different.
  writeFile("users.backup", "an older generation");
  // A directory in the place of the invitations file makes that step fail after the users file has
  // had its turn.
  std::filesystem::create_directory(path("invited.users"));
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxCouldNotOpenFile);
  EXPECT_EQ(readFile("users"), before);
  EXPECT_EQ(readFile("users.backup"), "an older generation");
  // The mail goes out only after both files are written, so the failure leaves nothing sent.
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_TRUE(strayFiles({"users", "users.backup", "invited.users", kelBaxStoreLockFileName}).empty());
}

TEST_F(kelBaxAddUserTest, InvitationsFileThatCannotBeCreatedTakesTheAccountBack) {
  writeFile("users", adminLine);
  // The slashes alone make the name invalid, so it does not matter that the directories are
  // absent.
  configuration.invitedUsersDataFilename = "no/such/dir/invited.users";
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  // A data file is a plain name of the data directory: the name is refused before anything is written.
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidFileName);
  EXPECT_EQ(readFile("users"), adminLine);
  // Without a backup it is clear that the users file was not touched at all, not even written and
  // put back.
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_TRUE(strayFiles({"users", kelBaxStoreLockFileName}).empty());
}

TEST_F(kelBaxAddUserTest, RefusedInvitationMailGives36AndUndoesNothing) {
  writeFile("users", adminLine);
  // This catcher turns the mail away, so only the last step of the invitation fails.
  startMailCatcher(true);
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxCouldNotSendEmail);
  // The record still gets its id, so a caller that sees this error can tell which account was
  // made.
  EXPECT_EQ(user.userId, 1u);
  EXPECT_EQ(readFile("users"),
            joinLines({adminLine, userLine(1, "bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net")}));
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  // Account and invitation both stay. The expired-invitation test elsewhere in this directory
  // shows how one is sent again with a password reset.
  ASSERT_EQ(invitations.size(), 1u);
  EXPECT_EQ(invitations[0].userId, 1u);
}

TEST_F(kelBaxAddUserTest, InvitationMailStartsOnlyOnceTheFilesAreWrittenAndTheLockIsFree) {
  writeFile("users", adminLine);
  // Looks at the two named files and at the store lock at the moment the mail connection arrives.
  lockProbeRelay relay(directory(), {"users", "invited.users"});
  kelBaxUserDataType user = newAccount("bruno.costa", "", 4, "Bruno Alves Costa", "bruno@y.net");
  // The probe accepts no mail, so the addition ends with the mail error although both files are
  // complete.
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxCouldNotSendEmail);
  ASSERT_TRUE(relay.connected());
  // A slow mail server must not hold up other processes, so the lock has to be released before the
  // connection is made.
  EXPECT_TRUE(relay.lockWasFree());
  ASSERT_EQ(relay.contents().size(), 2u);
  // What the probe saw during the call equals what is there afterwards, so nothing was written
  // once mailing had begun.
  EXPECT_EQ(relay.contents()[0], readFile("users"));
  EXPECT_EQ(relay.contents()[1], readFile("invited.users"));
  // Without this, two empty contents would also count as equal and prove nothing.
  EXPECT_NE(relay.contents()[1], "");
}

TEST_F(kelBaxAddUserTest, AdditionWaitsForTheStoreLock) {
  writeFile("users", adminLine);
  kelBaxStoreLock held;
  // Held by the test's own process, so the addition has to run in another one to meet it.
  ASSERT_EQ(held.acquire(&configuration), kelBaxOk);
  kelBaxUserDataType user = bruno();
  kelBaxTestChild child([&] { return static_cast<int>(KelBaxAddUser(&configuration, &user)); });
  ASSERT_GT(child.pid(), 0);
  // Waits until the child really hangs on the lock. Otherwise the unchanged file below might only
  // mean that it had not started yet.
  const bool blocked = waitUntilBlockedOnLock(child.pid());
  EXPECT_TRUE(blocked);
  EXPECT_EQ(readFile("users"), adminLine);
  // Has to come before the wait for the child, or both processes would wait for each other without
  // end.
  held.release();
  const kelBaxTestChildResult run = child.wait();
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exitCode(), kelBaxOk);
  // The child works on its own copy of the record, so the id it got is not seen here and is
  // written out as 1. The password is the same in both.
  EXPECT_EQ(readFile("users"),
            joinLines({adminLine, userLine(1, "bruno.costa", user.password, 4, "Bruno Alves Costa", "bruno@y.net")}));
}

// Fifty processes add and invite at once; every account lands with its own id.
TEST_F(kelBaxAddUserTest, ConcurrentAdditionsAndInvitationsAllLand) {
  writeFile("users", adminLine);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  constexpr int processes = 50;
  // A deque leaves its elements in place as it grows, whereas a vector would have to move children
  // that are already running.
  std::deque<kelBaxTestChild> children;
  for (int index = 0; index < processes; ++index) {
    children.emplace_back([&] {
      // The letter and the number of x's together make each nickname unique: index 1 gives user.bx
      // and index 27 gives user.bxx. Every even index has an empty password and so becomes an
      // invitation.
      const std::string letters(1, static_cast<char>('a' + index % 26));
      kelBaxUserDataType user =
          newAccount("user." + letters + std::string(static_cast<std::size_t>(index / 26 + 1), 'x'),
                     index % 2 == 0 ? "" : "$1$abcdefgh$abcdefghijklmnopqrstuv", 4, "Some Body Else",
                     "u" + std::to_string(index) + "@y.net");
      return static_cast<int>(KelBaxAddUser(&configuration, &user));
    });
    ASSERT_GT(children.back().pid(), 0);
  }
  // All children must have ended before the files are read, or a late addition would look like a
  // lost one.
  for (kelBaxTestChild &child : children) {
    const kelBaxTestChildResult run = child.wait();
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exitCode(), kelBaxOk);
  }
  std::vector<kelBaxUserDataType> users;
  ASSERT_EQ(KelBaxGetUsers(&users, &configuration), kelBaxOk);
  // Fifty additions and the administrator make 51; a smaller number would mean that one process
  // had written over another's work.
  ASSERT_EQ(users.size(), static_cast<std::size_t>(processes + 1));
  std::set<std::string> nicknames;
  std::set<std::uint64_t> invited;
  for (std::size_t index = 0; index < users.size(); ++index) {
    // Ids run from 0 to 50 without a gap and in file order, whichever process came first.
    EXPECT_EQ(users[index].userId, index);
    nicknames.insert(users[index].nickname);
    if (users[index].password.empty())
      invited.insert(users[index].userId);
  }
  // Distinct nicknames show that the 51 records are 51 different accounts and none was written
  // twice.
  EXPECT_EQ(nicknames.size(), users.size());
  // Half of the fifty had no password, so 25 accounts are waiting for acceptance.
  EXPECT_EQ(invited.size(), static_cast<std::size_t>(processes / 2));
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  std::set<std::uint64_t> invitationIds;
  for (const kelBaxInvitationDataType &invitation : invitations)
    invitationIds.insert(invitation.userId);
  // The sets compared next would hide a second invitation for the same id, so the plain number is
  // checked as well.
  EXPECT_EQ(invitations.size(), invited.size());
  EXPECT_EQ(invitationIds, invited);
  // One mail for each invitation: none was lost and none was sent twice.
  EXPECT_EQ(catcher.messages().size(), invited.size());
}

} // namespace
