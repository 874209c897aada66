// The colon files behind the store interface: the id rule and the places of new accounts, the
// users file's rules per kind of change, and the failed state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelBaxFileStore.h"
#include "kelBaxStoreTestSupport.h"

namespace {

using kelBaxStoreTest::user;

class kelBaxFileStoreTest : public kelBaxDataDirectoryTest {
protected:
  std::unique_ptr<kelBaxStoreChange> openChange() {
    std::unique_ptr<kelBaxStoreChange> change;
    EXPECT_EQ(store_.openChange(&change), kelBaxOk);
    return change;
  }

  static std::string line(const kelBaxUserDataType &record) { return KelBaxFormatUserLine(record); }

  kelBaxFileStore store_{configuration_};
};

// Each new account takes the lowest free id of the first gap, the ones added before it in the same
// change counting as taken, and goes where that id belongs; the file is written as the writer would.
TEST_F(kelBaxFileStoreTest, AdditionsFillTheFirstGapInPlaceThenGoAtTheEnd) {
  writeFile("users", line(user(0, "ana")) + "\n" + line(user(1, "bia")) + "\n" + line(user(3, "caio")));
  auto change = openChange();
  std::uint64_t lowest = 99;
  ASSERT_EQ(change->lowestFreeUserId(&lowest), kelBaxOk);
  EXPECT_EQ(lowest, 2u);
  kelBaxUserDataType first = user(77, "davi");
  kelBaxUserDataType second = user(77, "eva");
  ASSERT_EQ(change->addUser(&first), kelBaxOk);
  ASSERT_EQ(change->addUser(&second), kelBaxOk);
  EXPECT_EQ(first.userId, 2u);
  EXPECT_EQ(second.userId, 4u);
  ASSERT_EQ(change->commit(), kelBaxOk);
  change->close();
  EXPECT_EQ(readFile("users"), line(user(0, "ana")) + "\n" + line(user(1, "bia")) + "\n" + line(user(2, "davi")) +
                                   "\n" + line(user(3, "caio")) + "\n" + line(user(4, "eva")));
  EXPECT_EQ(readFile("users.backup"),
            line(user(0, "ana")) + "\n" + line(user(1, "bia")) + "\n" + line(user(3, "caio")));
}

// The account first in file order that holds the nickname or the address decides; on one account
// the nickname comes first. Nothing is staged.
TEST_F(kelBaxFileStoreTest, TheFirstConflictingAccountDecidesAnAdditionsRefusal) {
  const std::string users = line(user(0, "ana")) + "\n" + line(user(1, "bia"));
  writeFile("users", users);
  struct {
    const char *nickname;
    const char *email;
    kelBaxErrorType code;
  } const cases[] = {{"bia", "ana@example.org", kelBaxEmailAlreadyExists},
                     {"ana", "bia@example.org", kelBaxNicknameAlreadyExists},
                     {"bia", "bia@example.org", kelBaxNicknameAlreadyExists},
                     {"caio", "bia@example.org", kelBaxEmailAlreadyExists}};
  for (const auto &each : cases) {
    auto change = openChange();
    kelBaxUserDataType record = user(0, each.nickname);
    record.email = each.email;
    EXPECT_EQ(change->addUser(&record), each.code) << each.nickname << " " << each.email;
    EXPECT_EQ(change->commit(), each.code);
  }
  EXPECT_EQ(readFile("users"), users);
}

// A rejected invitation's account goes without a backup and with every line ended; any other
// removal keeps the backup and leaves the last line as the writer leaves it.
TEST_F(kelBaxFileStoreTest, AWithdrawalKeepsNoBackupAndEndsEveryLine) {
  // A hand-made file with an id twice: both lines go.
  const std::string before =
      line(user(0, "ana")) + "\n" + line(user(2, "davi")) + "\n" + line(user(1, "bia")) + "\n" + line(user(2, "caio"));
  for (const bool withdrawn : {true, false}) {
    writeFile("users", before);
    std::filesystem::remove(path("users.backup"));
    auto change = openChange();
    ASSERT_EQ(change->removeUser(2, withdrawn), kelBaxOk);
    ASSERT_EQ(change->commit(), kelBaxOk);
    change->close();
    const std::string kept = line(user(0, "ana")) + "\n" + line(user(1, "bia"));
    EXPECT_EQ(readFile("users"), withdrawn ? kept + "\n" : kept) << withdrawn;
    EXPECT_EQ(exists("users.backup"), !withdrawn) << withdrawn;
  }
}

// A failure is sticky: the change answers every later call with it and writes nothing; a committed
// change takes no more stages.
TEST_F(kelBaxFileStoreTest, AFailedChangeRefusesFurtherUseAndACommittedOneTakesNoStage) {
  const std::string users = line(user(0, "ana")) + "\n" + line(user(1, "bia"));
  writeFile("users", users);
  auto change = openChange();
  kelBaxUserDataType bad = user(1, "bia");
  bad.name = "Colon: inside";
  EXPECT_EQ(change->updateUser(bad), kelBaxInvalidUserData);
  EXPECT_EQ(change->state(), kelBaxStoreFailed);
  EXPECT_EQ(change->failure(), kelBaxInvalidUserData);
  kelBaxUserDataType found;
  bool present = false;
  EXPECT_EQ(change->userByNickname("ana", &found, &present), kelBaxInvalidUserData);
  EXPECT_FALSE(present);
  EXPECT_EQ(change->removeUser(0), kelBaxInvalidUserData);
  EXPECT_EQ(change->commit(), kelBaxInvalidUserData);
  change->close();
  EXPECT_EQ(readFile("users"), users);

  change = openChange();
  ASSERT_EQ(change->putLockedUser({1, 10, 0}), kelBaxOk);
  ASSERT_EQ(change->commit(), kelBaxOk);
  EXPECT_EQ(change->state(), kelBaxStoreCommitted);
  EXPECT_EQ(change->putLockedUser({0, 10, 0}), kelBaxNullPointer);
  EXPECT_EQ(change->commit(), kelBaxNullPointer);
  change->close();
  EXPECT_EQ(change->state(), kelBaxStoreClosed);
  EXPECT_EQ(readFile("locked.users"), "1:10:0\n");
}

// A lookup that a bad line comes before fails; one that finds its account first never sees it, and
// neither does one repeated on the same file, which goes straight to the line.
TEST_F(kelBaxFileStoreTest, LookupsStopAtTheirAccount) {
  writeFile("users", line(user(0, "ana")) + "\n" + line(user(1, "bia")) + "\nbroken\n" + line(user(2, "caio")));
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(store_.openSnapshot(&snapshot), kelBaxOk);
  kelBaxUserDataType found;
  bool present = false;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(snapshot->userByNickname("bia", &found, &present), kelBaxOk);
    EXPECT_TRUE(present);
    EXPECT_EQ(found.userId, 1u);
  }
  ASSERT_EQ(snapshot->userById(0, &found, &present), kelBaxOk);
  EXPECT_EQ(found.nickname, "ana");
  EXPECT_EQ(snapshot->userByEmail("caio@example.org", &found, &present), kelBaxUserFileCorrupted);
  EXPECT_EQ(snapshot->state(), kelBaxStoreFailed);
}

// ---- Several accounts added from one read of the users file (the import, a registration request):
// ids, places and bytes as the import has always left them, on hand-made files too.

// The file's accounts in order after the import: 'o' for the old account of that place, 'n' for
// the new one of that place in the list.
struct placed {
  char kind;
  std::size_t index;
};

struct layoutCase {
  const char *name;
  std::vector<std::uint64_t> ids;
  bool newlineAfterLast;
  std::vector<std::uint64_t> newIds;
  std::vector<placed> order;
};

// Ids a hand may have written: gaps, an id that goes down, an id twice, a newline after the last
// line, no account at all. Any id other than the one after the account before it is a break.
const layoutCase layouts[] = {
    {"gapOfTwo", {0, 1, 4}, false, {2, 3, 5}, {{'o', 0}, {'o', 1}, {'n', 0}, {'n', 1}, {'o', 2}, {'n', 2}}},
    {"gapsOfOne",
     {0, 2, 4, 6},
     false,
     {1, 3, 5},
     {{'o', 0}, {'n', 0}, {'o', 1}, {'n', 1}, {'o', 2}, {'n', 2}, {'o', 3}}},
    {"idGoingDown", {0, 5, 3}, false, {1, 2, 3}, {{'o', 0}, {'n', 0}, {'n', 1}, {'n', 2}, {'o', 1}, {'o', 2}}},
    {"idTwice", {0, 2, 2}, false, {1, 3, 4}, {{'o', 0}, {'n', 0}, {'o', 1}, {'n', 1}, {'n', 2}, {'o', 2}}},
    {"newlineAfterLast", {0, 1}, true, {2, 3, 4}, {{'o', 0}, {'o', 1}, {'n', 0}, {'n', 1}, {'n', 2}}},
    {"noAccount", {}, false, {0, 1, 2}, {{'n', 0}, {'n', 1}, {'n', 2}}},
};

// One commit, the backup of the file as it was, and the file as its writer makes the whole list.
TEST_F(kelBaxFileStoreTest, OneReadPlacesTheAccountsAsTheImportAlwaysHas) {
  for (const layoutCase &layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<kelBaxUserDataType> old;
    std::string users;
    for (std::size_t index = 0; index < layout.ids.size(); ++index) {
      old.push_back(user(layout.ids[index], std::string("old") + static_cast<char>('a' + index)));
      users += (index > 0 ? "\n" : "") + line(old.back());
    }
    if (layout.newlineAfterLast)
      users += "\n";
    writeFile("users", users);
    std::vector<kelBaxUserDataType> batch{user(99, "nova"), user(99, "novb"), user(99, "novc")};
    auto change = openChange();
    kelBaxAdditionType addition;
    ASSERT_EQ(change->addUsers(&batch, &addition), kelBaxOk);
    ASSERT_EQ(change->commit(), kelBaxOk);
    change->close();

    std::vector<std::uint64_t> ids;
    for (const kelBaxUserDataType &record : batch)
      ids.push_back(record.userId);
    EXPECT_EQ(ids, layout.newIds);
    std::vector<kelBaxUserDataType> all;
    for (const placed &each : layout.order)
      all.push_back(each.kind == 'o' ? old[each.index] : batch[each.index]);
    std::string expected;
    ASSERT_EQ(KelBaxBuildUsersFileContent(all, false, &expected), kelBaxOk);
    EXPECT_EQ(readFile("users"), expected);
    EXPECT_EQ(readFile("users.backup"), users);
  }
}

} // namespace
