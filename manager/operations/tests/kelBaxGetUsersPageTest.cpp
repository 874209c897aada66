/*
 * Checks that a page of accounts holds the same rows a full search would give at that place once
 * sorted and cut, and that registration requests are paired with the friend they name. The page
 * cases write 137 accounts, fetch the whole selection with KelBaxSearchUsers and let expectedIds
 * sort and slice it before comparing with KelBaxGetUsersPage. The second fixture writes a small
 * users file and a requests file in which some ids have no account. Both fixtures run
 * kelBaxOperationsFixture::SetUp before they write their files.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "kelBaxGetPendingRegistrationFriends.h"
#include "kelBaxGetUsersPage.h"
#include "kelBaxRegistrationTestSupport.h"
#include "kelBaxSearchUsers.h"

using namespace kelBaxOperationsTest;

namespace {

// 137 is prime, so (id * 89) % 137 in SetUp gives every id a different nickname number. It also
// leaves a short last page: in pages of 50, the last one starts at row 100 and holds 37 accounts.
constexpr std::size_t numberOfAccounts = 137;

// Names and addresses in mixed case, with repeats (ties that must keep file order) and a byte above
// 127, shuffled against the ids so that no order is the file's.
std::string nameOf(std::size_t id) {
  // The two indexes run through 7 and 6 values, which share no factor, so a name comes back after
  // 42 ids: 0, 42, 84 and 126 are all "ana Silva".
  static const char *const first[] = {"ana", "Bruno", "carla", "Davi", "\xC9rica", "f\xE1tima", "Gil"};
  static const char *const last[] = {"Silva", "souza", "Lima", "COSTA", "reis", "Prado"};
  return std::string(first[(id * 5) % 7]) + " " + last[(id * 11) % 6];
}

class kelBaxGetUsersPageTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    std::vector<std::string> lines;
    for (std::size_t id = 0; id < numberOfAccounts; ++id)
      lines.push_back(userLine(id, "user" + std::to_string((id * 89) % numberOfAccounts), kelBaxTestEncodingA,
                               1 + id % 4, nameOf(id),
                               (id % 3 == 0 ? "Mail" : "mail") + std::to_string((id * 47) % 101) + "@x.org"));
    writeFile("users", joinLines(lines));
  }

  // What the page must be, from the whole search result sorted as the page says it sorts.
  static std::vector<std::uint64_t> expectedIds(std::vector<kelBaxUserDataType> all,
                                                const kelBaxUsersPageQueryType &query, std::size_t *first) {
    // File order gets an empty key for every account, so all compare equal and the stable sort
    // leaves them as the search returned them.
    const auto folded = [&](const kelBaxUserDataType &account) {
      std::string key = query.order == kelBaxUsersOrderType::kelBaxNicknameOrder ? account.nickname
                        : query.order == kelBaxUsersOrderType::kelBaxNameOrder   ? account.name
                        : query.order == kelBaxUsersOrderType::kelBaxEmailOrder  ? account.email
                                                                                 : std::string();
      // The folding function is not rewritten here, so these cases check order and paging rather
      // than how single characters fold.
      std::transform(key.begin(), key.end(), key.begin(), KelBaxFoldSearchCharacter);
      return key;
    };
    // The sort has to be stable: accounts with equal keys are expected in file order, and
    // std::sort could swap them.
    std::stable_sort(all.begin(), all.end(), [&](const kelBaxUserDataType &left, const kelBaxUserDataType &right) {
      return folded(left) < folded(right);
    });
    *first = query.first < all.size() ? query.first : all.empty() ? 0 : (all.size() - 1) / query.rows * query.rows;
    // By now *first is a row of the list, or 0 if the list is empty. A place past the end became
    // the start of the last page: 150 with 50 rows gives 136 / 50 * 50 = 100.
    std::vector<std::uint64_t> ids;
    for (std::size_t at = *first; at < all.size() && at < *first + query.rows; ++at)
      ids.push_back(all[at].userId);
    return ids;
  }
};

// One page request. The label becomes part of the test's name, so it must be unique in the suite
// and hold only letters and digits.
struct pageCase {
  const char *label;
  kelBaxUsersOrderType order;
  std::size_t first;
  std::size_t rows;
  std::string namePattern;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// pageCase.
void PrintTo(const pageCase &page, std::ostream *out) { KelBaxPrintCaseText(page.label, out); }

// The parameter is added in a subclass so that the plain TEST_F cases can use the base fixture
// without one.
class kelBaxGetUsersPageCaseTest : public kelBaxGetUsersPageTest, public ::testing::WithParamInterface<pageCase> {};

TEST_P(kelBaxGetUsersPageCaseTest, GivesTheRowsOfTheWholeSortedSearchAtThePagesPlace) {
  kelBaxUsersPageQueryType query;
  query.order = GetParam().order;
  query.first = GetParam().first;
  query.rows = GetParam().rows;
  query.namePattern = GetParam().namePattern;
  std::string namePattern = query.namePattern;
  std::string emailPattern;
  std::vector<kelBaxUserDataType> all;
  ASSERT_EQ(KelBaxSearchUsers(&configuration, &namePattern, &emailPattern, 0, all), kelBaxOk);

  kelBaxUsersPageType page;
  ASSERT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxOk);
  std::size_t expectedFirst = 0;
  const std::vector<std::uint64_t> expected = expectedIds(all, query, &expectedFirst);
  std::vector<std::uint64_t> ids;
  for (const kelBaxUserDataType &account : page.accounts) {
    ids.push_back(account.userId);
    // SetUp gave every account an encoded password, so an empty one here means the page left it
    // out.
    EXPECT_EQ(account.password, "") << account.nickname;
    EXPECT_EQ(account.name, nameOf(account.userId));
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(page.first, expectedFirst);
  // The count covers the whole selection, not just the rows on this page.
  EXPECT_EQ(page.selected, all.size());
}

// The largest place that can be asked for. Adding 50 rows to it would wrap to 49, so the place
// must be compared with the number of accounts before anything is added.
constexpr std::size_t far = std::numeric_limits<std::size_t>::max();
using order = kelBaxUsersOrderType;

INSTANTIATE_TEST_SUITE_P(
    Pages, kelBaxGetUsersPageCaseTest,
    ::testing::Values(pageCase{"FileOrderFirstPage", order::kelBaxFileOrder, 0, 50, ""},
                      pageCase{"FileOrderSecondPage", order::kelBaxFileOrder, 50, 50, ""},
                      pageCase{"FileOrderLastPartialPage", order::kelBaxFileOrder, 100, 50, ""},
                      pageCase{"FileOrderPastTheEndIsTheLastPage", order::kelBaxFileOrder, 150, 50, ""},
                      pageCase{"FileOrderFarPastTheEnd", order::kelBaxFileOrder, far, 50, ""},
                      pageCase{"FileOrderSearched", order::kelBaxFileOrder, 10, 7, "SILVA"},
                      pageCase{"FileOrderSearchedPastTheEnd", order::kelBaxFileOrder, 1000, 7, "silva"},
                      pageCase{"NicknameFirstPage", order::kelBaxNicknameOrder, 0, 50, ""},
                      pageCase{"NicknameMiddle", order::kelBaxNicknameOrder, 50, 50, ""},
                      // Few rows: the held keys are cut back many times during the read.
                      pageCase{"NameSmallPagesCutBackOften", order::kelBaxNameOrder, 21, 7, ""},
                      pageCase{"NameTiesKeepFileOrder", order::kelBaxNameOrder, 0, 137, ""},
                      pageCase{"NameLastPage", order::kelBaxNameOrder, 100, 50, ""},
                      pageCase{"NamePastTheEnd", order::kelBaxNameOrder, far, 50, ""},
                      pageCase{"EmailFoldedCase", order::kelBaxEmailOrder, 30, 20, ""},
                      pageCase{"EmailSearched", order::kelBaxEmailOrder, 3, 4, "ana"},
                      pageCase{"NameSearchedNothingFound", order::kelBaxNameOrder, 0, 50, "nobody"},
                      pageCase{"OneRowPages", order::kelBaxNicknameOrder, 136, 1, ""}),
    [](const ::testing::TestParamInfo<pageCase> &named) { return std::string(named.param.label); });

// The search for "nobody" selects no account, yet the asked nickname is still looked up. Id 100
// has the nickname "user132", as 8900 % 137 is 132, and profile 1 + 100 % 4 = 1.
TEST_F(kelBaxGetUsersPageTest, FindsTheAskedAccountWhetherOrNotTheSearchSelectsIt) {
  kelBaxUsersPageQueryType query;
  query.namePattern = "nobody";
  query.alsoFind = "user" + std::to_string((100 * 89) % numberOfAccounts);
  kelBaxUsersPageType page;
  ASSERT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxOk);
  ASSERT_TRUE(page.found.has_value());
  EXPECT_EQ(page.found->userId, 100u);
  EXPECT_EQ(page.found->profile, 1u);
  EXPECT_EQ(page.found->password, "");
  EXPECT_EQ(page.selected, 0u);
  query.alsoFind = "user.gone";
  // The same page object is used again, so this also shows that the account found by the first
  // call does not linger.
  ASSERT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxOk);
  EXPECT_FALSE(page.found.has_value());
}

TEST_F(kelBaxGetUsersPageTest, ABadLineAfterThePageFailsTheWholeRead) {
  writeFile("users", readFile("users") + "\n137:broken");
  kelBaxUsersPageQueryType query;
  kelBaxUsersPageType page;
  // A marker value: if it is still there after the failure, the call did not fill in the count.
  page.selected = 99;
  EXPECT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxUserFileCorrupted);
  EXPECT_EQ(page.selected, 99u);
}

// A page size of zero is answered with the same error as a null configuration.
TEST_F(kelBaxGetUsersPageTest, RefusesAPageOfNoRowsAndAMissingConfiguration) {
  kelBaxUsersPageQueryType query;
  kelBaxUsersPageType page;
  EXPECT_EQ(KelBaxGetUsersPage(nullptr, query, page), kelBaxNullPointer);
  query.rows = 0;
  EXPECT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxNullPointer);
}

TEST_F(kelBaxGetUsersPageTest, AnEmptyUsersFileIsAnEmptyPage) {
  writeFile("users", "");
  kelBaxUsersPageQueryType query;
  // Row 50 does not exist in an empty file, and with no last page to fall back to the place
  // becomes 0.
  query.first = 50;
  kelBaxUsersPageType page;
  ASSERT_EQ(KelBaxGetUsersPage(&configuration, query, page), kelBaxOk);
  EXPECT_TRUE(page.accounts.empty());
  EXPECT_EQ(page.first, 0u);
  EXPECT_EQ(page.selected, 0u);
}

// Friends carla (1) and rui (3); joao (2) asks both, ana (6) asks carla, id 9 has no account, and
// bia (5) names a friend (8) whose account has gone.
class kelBaxGetPendingRegistrationFriendsTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    writeFile("users", joinLines({userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "a@x.org"),
                                  userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "c@x.org"),
                                  userLine(2, "joao.silva", kelBaxTestEncodingA, 4, "Joao Pedro Silva", "j@x.org"),
                                  userLine(3, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", "r@x.org"),
                                  userLine(5, "bia.rocha", kelBaxTestEncodingB, 4, "Bia Maria Rocha", "b@x.org"),
                                  userLine(6, "ana.lima", kelBaxTestEncodingB, 4, "Ana Paula Lima", "n@x.org")}));
    // The arguments are the expiration time, the friend's id and the requester's id: the line with
    // 11, 3, 2 is joao (2) asking rui (3) until 11. The lines are deliberately not grouped by
    // requester.
    writeFile("requesting.users", kelBaxTestRequestLine(10, 1, 6, kelBaxTestEncodingB) +
                                      kelBaxTestRequestLine(11, 3, 2, kelBaxTestEncodingA) +
                                      kelBaxTestRequestLine(12, 8, 5, kelBaxTestEncodingB) +
                                      kelBaxTestRequestLine(13, 1, 2, kelBaxTestEncodingA) +
                                      kelBaxTestRequestLine(14, 1, 9, kelBaxTestEncodingA));
  }
};

TEST_F(kelBaxGetPendingRegistrationFriendsTest, NamesEachRequestsFriendInTheRequestersOrder) {
  std::vector<kelBaxPendingRegistrationType> pending;
  ASSERT_EQ(KelBaxGetPendingRegistrationFriends(&configuration, pending), kelBaxOk);
  std::vector<std::string> seen;
  for (const kelBaxPendingRegistrationType &entry : pending) {
    seen.push_back(entry.requester.nickname + ">" + entry.friendNickname + "@" + std::to_string(entry.expirationTime));
    EXPECT_EQ(entry.requester.password, "");
  }
  // Requesters come in the order of the users file, and joao's two requests keep their order in
  // the requests file. A vanished friend leaves an empty nickname, as for bia, while the request
  // of id 9 is dropped because no account can be shown for it.
  EXPECT_EQ(seen, (std::vector<std::string>{"joao.silva>rui.costa@11", "joao.silva>carla.souza@13", "bia.rocha>@12",
                                            "ana.lima>carla.souza@10"}));
}

TEST_F(kelBaxGetPendingRegistrationFriendsTest, NoRequestAtAllIs54) {
  writeFile("requesting.users", "");
  // Starting with one entry shows that the vector is left alone when there is nothing to report.
  std::vector<kelBaxPendingRegistrationType> pending(1);
  EXPECT_EQ(KelBaxGetPendingRegistrationFriends(&configuration, pending), kelBaxNoPendingRequests);
  EXPECT_EQ(pending.size(), 1u);
}

} // namespace
