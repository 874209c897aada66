/*
 * Exercises KelBaxSearchUsers against a store of six accounts that SetUp writes afresh for each
 * test. A parameterised suite combines a name piece, an email piece and a profile and compares the
 * ids found; separate tests look at side effects, record contents and failures. The search
 * receives its patterns through non-const pointers and folds them to upper case in place, so the
 * tests hand it local strings. Several result lists start with one dummy element, which shows
 * whether a call replaced the list or left it alone.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <optional>
#include <string>
#include <vector>

#include "kelBaxRegistrationTestSupport.h"
#include "kelBaxSearchUsers.h"

using namespace kelBaxOperationsTest;

namespace {

class kelBaxSearchUsersTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    // The override replaces the base version, so that one has to be called explicitly, and before
    // the users file is written.
    kelBaxOperationsFixture::SetUp();
    // The rows overlap on purpose: "maria" occurs in the names of 1 and 3, "friends" in the emails
    // of 1 and 3, and profile 4 belongs to 2 and 3. Changing a row shifts the expected ids below.
    // The space after \xE9 ends the hex escape; a hex digit there would be absorbed into it.
    usersContent =
        joinLines({userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "root@Example.org"),
                   userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "carla@friends.example"),
                   userLine(2, "joao.silva", kelBaxTestEncodingA, 4, "Joao Pedro Silva", "joao@newcomers.example"),
                   userLine(3, "mariana.reis", "", 4, "Ana Mariana Reis", "reis@friends.example"),
                   userLine(4, "jose.prado", kelBaxTestEncodingB, 3, "Jos\xE9 Prado Neto", "jose@x.org"),
                   userLine(5, "zeroprofile.one", kelBaxTestEncodingB, 0, "Zero Profile One", "zero@x.org")});
    writeFile("users", usersContent);
  }

  // Reduces accounts to their ids in list order, so comparing the outcome also checks that matches
  // come back in file order.
  static std::vector<std::uint64_t> ids(const std::vector<kelBaxUserDataType> &list) {
    std::vector<std::uint64_t> result;
    for (const kelBaxUserDataType &account : list)
      result.push_back(account.userId);
    return result;
  }

  // Exact text written by SetUp, kept to prove that a search leaves the file alone and to build a
  // damaged variant of it.
  std::string usersContent;
};

// One search and the ids it must find. An empty optional becomes a null pointer, which differs
// from a present but empty string: with profile 0, two null patterns are an error, while one empty
// pattern finds all accounts.
struct searchCase {
  const char *label;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::uint64_t profile;
  std::vector<std::uint64_t> found;
};

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the same
// namespace as searchCase.
void PrintTo(const searchCase &search, std::ostream *out) { KelBaxPrintCaseText(search.label, out); }

class kelBaxSearchUsersCaseTest : public kelBaxSearchUsersTest, public ::testing::WithParamInterface<searchCase> {};

TEST_P(kelBaxSearchUsersCaseTest, FindsTheAccountsMeetingEveryCriterionInUse) {
  // GetParam returns a const object, and the search rewrites its patterns, hence the copies.
  std::optional<std::string> name = GetParam().name;
  std::optional<std::string> email = GetParam().email;
  // The dummy element has to be gone after a successful call; otherwise its id would appear in the
  // comparison, even where no account is expected.
  std::vector<kelBaxUserDataType> result(1);
  ASSERT_EQ(
      KelBaxSearchUsers(&configuration, name ? &*name : nullptr, email ? &*email : nullptr, GetParam().profile, result),
      kelBaxOk);
  EXPECT_EQ(ids(result), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Criteria, kelBaxSearchUsersCaseTest,
                         ::testing::Values(
                             // "maria" inside "Carla Maria Souza" and "Ana Mariana Reis", in any case.
                             searchCase{"NameInTheMiddleAnyCase", "maria", std::nullopt, 0, {1, 3}},
                             searchCase{"NameUpperCase", "MARIA SOUZA", std::nullopt, 0, {1}},
                             searchCase{"EmailPiece", std::nullopt, "FRIENDS.", 0, {1, 3}},
                             searchCase{"EmailFoldedToo", std::nullopt, "example.ORG", 0, {0}},
                             // Both patterns must hold: joao has the name, carla the address, nobody both.
                             searchCase{"BothPatternsMustHold", "joao", "friends", 0, {}},
                             searchCase{"BothPatternsHold", "ana", "reis@", 0, {3}},
                             searchCase{"ProfileAlone", std::nullopt, std::nullopt, 4, {2, 3}},
                             searchCase{"ProfileWithName", "mariana", std::nullopt, 4, {3}},
                             searchCase{"ProfileExcludes", "maria", std::nullopt, 4, {3}},
                             // Empty patterns and profile 0 use no criterion: every account.
                             searchCase{"EmptyPatternsFindAll", "", "", 0, {0, 1, 2, 3, 4, 5}},
                             searchCase{"OneEmptyPatternFindsAll", "", std::nullopt, 0, {0, 1, 2, 3, 4, 5}},
                             searchCase{"EmptyPatternBesideAnother", "", "joao@", 0, {2}},
                             // Profile 0 means no criterion, so accounts of profile 0 cannot be singled out.
                             searchCase{"ProfileZeroIsNoCriterion", "zero", std::nullopt, 0, {5}},
                             // The nickname is not searched.
                             searchCase{"NicknameOnlyPiece", "admin.user", std::nullopt, 0, {}},
                             // A byte of 128 and above is compared unchanged: 0xE9 is not folded to 0xC9.
                             searchCase{"HighByteMatchesItself", "\xE9", std::nullopt, 0, {4}},
                             searchCase{"HighByteIsNotFolded", "JOS\xC9", std::nullopt, 0, {}},
                             searchCase{"NoMatch", "nobody", std::nullopt, 0, {}}),
                         [](const ::testing::TestParamInfo<searchCase> &named) {
                           // Labels become part of the test names, so they must be unique and hold
                           // only letters, digits and underscores.
                           return std::string(named.param.label);
                         });

TEST_F(kelBaxSearchUsersTest, ThePatternsAreLeftInUpperCaseAndTheFileUnchanged) {
  // No account holds this name, so the call succeeds without a match and the patterns are still
  // rewritten. The byte 0xE9 keeps its value.
  std::string name = "mAria\xE9";
  std::string email = "friends.example";
  std::vector<kelBaxUserDataType> result;
  ASSERT_EQ(KelBaxSearchUsers(&configuration, &name, &email, 0, result), kelBaxOk);
  EXPECT_EQ(name, "MARIA\xE9");
  EXPECT_EQ(email, "FRIENDS.EXAMPLE");
  EXPECT_EQ(readFile("users"), usersContent);
  // A reader makes the lock file of a store that has none, and nothing else.
  EXPECT_TRUE(strayFiles({"users", kelBaxStoreLockFileName}).empty());
}

// Uses account 3 because its password is empty: an empty field has to come through as empty
// without disturbing the fields after it.
TEST_F(kelBaxSearchUsersTest, TheRecordsAreCompleteCopies) {
  std::string name = "mariana";
  std::vector<kelBaxUserDataType> result;
  ASSERT_EQ(KelBaxSearchUsers(&configuration, &name, nullptr, 0, result), kelBaxOk);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].userId, 3u);
  EXPECT_EQ(result[0].nickname, "mariana.reis");
  EXPECT_EQ(result[0].password, "");
  EXPECT_EQ(result[0].profile, 4u);
  EXPECT_EQ(result[0].name, "Ana Mariana Reis");
  EXPECT_EQ(result[0].email, "reis@friends.example");
}

TEST_F(kelBaxSearchUsersTest, NoCriterionOrNoConfigurationGivesNullPointer) {
  std::vector<kelBaxUserDataType> result(1);
  EXPECT_EQ(KelBaxSearchUsers(&configuration, nullptr, nullptr, 0, result), kelBaxNullPointer);
  std::string name = "maria";
  EXPECT_EQ(KelBaxSearchUsers(nullptr, &name, nullptr, 0, result), kelBaxNullPointer);
  // The null check comes before the folding, so the pattern keeps its lower case, and the dummy
  // element stays in the list.
  EXPECT_EQ(name, "maria");
  EXPECT_EQ(result.size(), 1u);
}

TEST_F(kelBaxSearchUsersTest, AnUnreadableUsersFileIsReportedWithoutAList) {
  std::vector<kelBaxUserDataType> result(1);
  std::string name = "maria";
  // Two line ends leave at least one empty line at the end, whether or not the content already
  // closed its last line. That alone makes the whole search fail, although accounts 1 and 3 match.
  writeFile("users", usersContent + "\n\n");
  EXPECT_EQ(KelBaxSearchUsers(&configuration, &name, nullptr, 0, result), kelBaxUserFileCorrupted);
  std::filesystem::remove(path("users"));
  EXPECT_EQ(KelBaxSearchUsers(&configuration, &name, nullptr, 0, result), kelBaxCouldNotOpenFile);
  EXPECT_EQ(result.size(), 1u);
}

} // namespace
