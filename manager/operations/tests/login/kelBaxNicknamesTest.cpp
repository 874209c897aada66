/*
 * Checks how two nickname candidates are made from a full name and how the first one not yet in
 * the users file is chosen. Two tables drive the derivation, one for names that work and one for
 * refused names. The selection tests write a small users file into the fixture's data directory
 * and then look at the answer and at whether the output string was touched.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>

#include "kelBaxNicknames.h"
#include "kelBaxStoreTestSupport.h"

namespace {

struct nicknameCase {
  const char *fullName;
  const char *first;
  const char *second;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. The second table has its own overload for the same reason.
void PrintTo(const nicknameCase &c, std::ostream *out) { KelBaxPrintCaseText(c.fullName, out); }

class kelBaxCreateNicknameTest : public ::testing::TestWithParam<nicknameCase> {};

// Both candidates begin with the first word; the first ends with the last kept word and the second
// with the one before it.
TEST_P(kelBaxCreateNicknameTest, DerivesBothCandidates) {
  const nicknameCase &c = GetParam();
  std::string first;
  std::string second;
  ASSERT_EQ(KelBaxCreateNickname(c.fullName, &first, &second), kelBaxOk);
  EXPECT_EQ(first, c.first);
  EXPECT_EQ(second, c.second);
}

// In "Alfa de Bravo Charlie" the short word goes and three remain, which gives alfa.charlie and
// alfa.bravo. The first word is kept however short it is, as "Al" and "A" show. Capitals become
// small letters, and extra spaces make no empty words.
INSTANTIATE_TEST_SUITE_P(
    Names, kelBaxCreateNicknameTest,
    ::testing::Values(nicknameCase{"Alfa Bravo Charlie Delta", "alfa.delta", "alfa.charlie"},
                      nicknameCase{"Alfa de Bravo Charlie", "alfa.charlie", "alfa.bravo"},
                      nicknameCase{"Alfa Eco Bravo Charlie", "alfa.charlie", "alfa.bravo"},
                      // A three-letter word is dropped wherever it stands, even between the last two.
                      nicknameCase{"Alfa Bravo Eco Charlie", "alfa.charlie", "alfa.bravo"},
                      nicknameCase{"Al Bravo Charlie", "al.charlie", "al.bravo"},
                      nicknameCase{"ALFA  BRAVO   CHARLIE", "alfa.charlie", "alfa.bravo"},
                      nicknameCase{"  Alfa Bravo Charlie  ", "alfa.charlie", "alfa.bravo"},
                      // More kept words than the old six-entry table held.
                      nicknameCase{"A Bbbb Cccc Dddd Eeee Ffff Gggg", "a.gggg", "a.ffff"}));

struct refusedNameCase {
  const char *fullName;
  // Tells the two kinds of refusal apart: some leave both outputs empty, others return with the
  // caller's strings as they were.
  bool outputsCleared;
};

void PrintTo(const refusedNameCase &c, std::ostream *out) { KelBaxPrintCaseText(c.fullName, out); }

class kelBaxCreateNicknameRefusalTest : public ::testing::TestWithParam<refusedNameCase> {};

TEST_P(kelBaxCreateNicknameRefusalTest, GivesInvalidName) {
  const refusedNameCase &c = GetParam();
  // The outputs start with text in them, so that a cleared string can be told from an untouched
  // one.
  std::string first = "old.first";
  std::string second = "old.second";
  EXPECT_EQ(KelBaxCreateNickname(c.fullName, &first, &second), kelBaxInvalidName);
  EXPECT_EQ(first, c.outputsCleared ? "" : "old.first");
  EXPECT_EQ(second, c.outputsCleared ? "" : "old.second");
}

// Names with too few kept words, or with candidates that are too long, come back with empty
// outputs. The single short word, the hyphen and the byte outside ASCII are refused with the
// outputs untouched.
INSTANTIATE_TEST_SUITE_P(Names, kelBaxCreateNicknameRefusalTest,
                         ::testing::Values(refusedNameCase{"Alfa Bravo", true}, refusedNameCase{"Alfa de Bravo", true},
                                           // A three-letter word does not count as one of the three.
                                           refusedNameCase{"Alfa Eco Bravo", true}, refusedNameCase{"   ", true},
                                           refusedNameCase{"Al", false},
                                           refusedNameCase{"Alfa Bravo-Lima Charlie", false},
                                           refusedNameCase{"Alfa Br\xe1vo Charlie", false},
                                           // Candidates over 32 characters could not be stored in the users file.
                                           refusedNameCase{"Alfaaaaaaaaaaaaaaa Bravo Charlieeeeeeeeeeeeeeee", true}));

TEST(kelBaxCreateNickname, SecondCandidateIsOptional) {
  std::string first;
  EXPECT_EQ(KelBaxCreateNickname("Alfa Bravo Charlie", &first, nullptr), kelBaxOk);
  EXPECT_EQ(first, "alfa.charlie");
  EXPECT_EQ(KelBaxCreateNickname(nullptr, &first, nullptr), kelBaxNullPointer);
  EXPECT_EQ(KelBaxCreateNickname("Alfa Bravo Charlie", nullptr, nullptr), kelBaxNullPointer);
}

class kelBaxSelectNicknameTest : public kelBaxDataDirectoryTest {
protected:
  // Writes one account for each nickname in a list separated by single spaces, with ids counted
  // from 0. For example "admin.user alfa.delta" gives the lines "0:admin.user::2:Some Name:a@b"
  // and "1:alfa.delta::2:Some Name:a@b".
  void users(const std::string &nicknames) {
    std::string content;
    std::size_t id = 0;
    std::size_t start = 0;
    while (start <= nicknames.size() && !nicknames.empty()) {
      // After the last word find gives npos, which is cut to the size; start then becomes size
      // plus one and the loop ends. An empty list would pass the first condition once, hence the
      // second one.
      const std::size_t end = std::min(nicknames.find(' ', start), nicknames.size());
      content += std::to_string(id++) + ":" + nicknames.substr(start, end - start) + "::2:Some Name:a@b\n";
      start = end + 1;
    }
    writeFile("users", content);
  }
};

TEST_F(kelBaxSelectNicknameTest, TakesTheFirstFreeCandidate) {
  std::string nickname = "unchanged";
  users("admin.user");
  ASSERT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie Delta", &nickname, &configuration_), kelBaxOk);
  EXPECT_EQ(nickname, "alfa.delta");

  users("admin.user alfa.delta");
  ASSERT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie Delta", &nickname, &configuration_), kelBaxOk);
  EXPECT_EQ(nickname, "alfa.charlie");

  // Comparison is exact: another letter case is no conflict.
  users("Alfa.Delta");
  ASSERT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie Delta", &nickname, &configuration_), kelBaxOk);
  EXPECT_EQ(nickname, "alfa.delta");
}

TEST_F(kelBaxSelectNicknameTest, BothTakenOrNoCandidate) {
  std::string nickname = "unchanged";
  users("alfa.charlie alfa.delta");
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie Delta", &nickname, &configuration_), kelBaxCannotCreateNickname);
  // A name that gives no candidates gets the same answer as one whose candidates are both taken,
  // not the kelBaxInvalidName of the derivation.
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo", &nickname, &configuration_), kelBaxCannotCreateNickname);
  EXPECT_EQ(nickname, "unchanged");
}

TEST_F(kelBaxSelectNicknameTest, ArgumentsAndUsersFile) {
  std::string nickname;
  // No users file has been written at this point, so a good name fails on opening it.
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie", &nickname, &configuration_), kelBaxCouldNotOpenFile);
  writeFile("users", "0:a::1:x:y\nbroken\n");
  // The first line is a whole account and only the second is broken, yet the call fails instead of
  // choosing from what it could read.
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie", &nickname, &configuration_), kelBaxUserFileCorrupted);
  // A null name is answered here with kelBaxInvalidName, while KelBaxCreateNickname answers
  // kelBaxNullPointer.
  EXPECT_EQ(KelBaxSelectNickname(nullptr, &nickname, &configuration_), kelBaxInvalidName);
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie", nullptr, &configuration_), kelBaxInvalidNickname);
  EXPECT_EQ(KelBaxSelectNickname("Alfa Bravo Charlie", &nickname, nullptr), kelBaxNullPointer);
}

} // namespace
