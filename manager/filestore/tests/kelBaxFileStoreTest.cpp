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

} // namespace
