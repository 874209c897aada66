/*
 * Checks the users file rewrite against the plain route: KelBaxGetUsers reads the whole list, the
 * test changes it in memory, and KelBaxBuildUsersFileContent gives the text wanted. A rewrite is
 * used in a fixed order: read with a predicate that picks the accounts to keep as records, then
 * change, remove or insert around those, then ask for the content. That content is staged in a
 * store transaction, and the committed file is compared with the wanted text. Other tests cover a
 * refused change, reads that must fail, and content used after its rewrite is gone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <vector>

#include "kelBaxDescriptor.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreTestSupport.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

class kelBaxUsersFileRewriteTest : public kelBaxDataDirectoryTest {
protected:
  // What the rewrite's content makes of the users file, committed; or the code that refused it.
  kelBaxErrorType commit(const kelBaxUsersFileRewrite &rewrite, bool newlineAfterLast) {
    kelBaxStagedContent content;
    if (const kelBaxErrorType code = rewrite.content(newlineAfterLast, &content); code != kelBaxOk)
      return code;
    kelBaxStoreTransaction transaction;
    // EXPECT and not ASSERT, because ASSERT can only leave a function returning void. A
    // transaction that fails is therefore recorded as a test failure while kelBaxOk is still
    // returned.
    EXPECT_EQ(transaction.open(&configuration_), kelBaxOk);
    EXPECT_EQ(transaction.stage(configuration_.usersDataFilename, std::move(content), kelBaxNoBackup), kelBaxOk);
    EXPECT_EQ(transaction.commit(), kelBaxOk);
    return kelBaxOk;
  }
};

// One line of account id in one of the ways a users file may hold it: as the writer writes it, with
// numbers the writer writes shorter, or with fields after the e-mail address.
std::string userLine(std::uint64_t id, unsigned way) {
  const std::string nickname = "user" + std::to_string(id);
  const std::string rest = ":" + nickname + ":$6$salt$hash:3:User " + std::to_string(id) + ":" + nickname + "@x.org";
  switch (way % 4) {
  case 1:
    return "00" + std::to_string(id) + rest;
  case 2:
    return std::to_string(id) + ":" + nickname + ":$6$salt$hash:03:User " + std::to_string(id) + ":" + nickname +
           "@x.org";
  case 3:
    return std::to_string(id) + rest + ":left:over";
  default:
    return std::to_string(id) + rest;
  }
}

// Random files and random changes: the streamed content is byte for byte what the list writer makes
// of the same list, whatever is kept, changed, removed or added and wherever the lines stand.
TEST_F(kelBaxUsersFileRewriteTest, GivesWhatTheListWriterGivesForTheSameChanges) {
  // The fixed seed gives the same rounds on every run, so a failing one can be repeated.
  std::mt19937 random(20261223);
  for (int round = 0; round < 250; ++round) {
    // From 0 to 6 accounts, so the empty file is among the rounds.
    const std::size_t count = random() % 7;
    std::string file;
    for (std::size_t id = 0; id < count; ++id) {
      file += userLine(id, static_cast<unsigned>(random()));
      // Only the last line may lack its newline; the others need theirs to stay separate accounts.
      if (id + 1 < count || random() % 2 == 0)
        file += '\n';
    }
    writeFile("users", file);
    SCOPED_TRACE(file);

    std::vector<bool> keep(count);
    for (std::size_t id = 0; id < count; ++id)
      keep[id] = random() % 2 == 0;
    kelBaxUsersFileRewrite rewrite;
    std::vector<std::size_t> seen;
    ASSERT_EQ(rewrite.read(&configuration_,
                           [&](std::size_t index, const kelBaxUserLineView &account) {
                             // The predicate has to be asked about the accounts it turns down too,
                             // hence the check of seen against count. Ids were given out by
                             // position, so id and index must agree.
                             seen.push_back(index);
                             EXPECT_EQ(account.userId, index);
                             // An element of vector<bool> is a proxy object; the cast makes the
                             // lambda return a plain bool.
                             return static_cast<bool>(keep[index]);
                           }),
              kelBaxOk);
    ASSERT_EQ(seen.size(), count);
    ASSERT_EQ(rewrite.size(), count);

    std::vector<kelBaxUserDataType> expected;
    ASSERT_EQ(KelBaxGetUsers(&expected, &configuration_), kelBaxOk);
    std::vector<bool> removed(count);
    // Each change is made twice, in the rewrite and in the plain list. Accounts that were not kept
    // have no record here and must come through as they stand.
    for (kelBaxKeptAccount &account : rewrite.kept()) {
      ASSERT_TRUE(keep[account.index]);
      switch (random() % 3) {
      case 0:
        account.record.name = "Renamed " + std::to_string(account.index);
        expected[account.index].name = account.record.name;
        break;
      case 1:
        account.removed = true;
        removed[account.index] = true;
        break;
      default:
        break;
      }
    }
    // Additions before some kept accounts and at the end, in the list at the same places.
    std::vector<std::vector<kelBaxUserDataType>> before(rewrite.kept().size() + 1);
    for (int added = static_cast<int>(random() % 3); added > 0; --added) {
      const std::size_t position = random() % before.size();
      kelBaxUserDataType record;
      // Ids from 100 to 199 cannot meet those of the file, which stay below 7.
      record.userId = 100 + random() % 100;
      record.nickname = "new" + std::to_string(record.userId);
      record.password = "$6$salt$other";
      record.profile = 3;
      record.name = "New";
      record.email = record.nickname + "@x.org";
      // Additions that share a position must come out in the order they were inserted.
      before[position].push_back(record);
      rewrite.insert(position, record);
    }
    std::vector<kelBaxUserDataType> list;
    std::size_t position = 0;
    for (std::size_t index = 0; index < count; ++index) {
      // Walking both lists once relies on kept() being in ascending order of index.
      if (position < rewrite.kept().size() && rewrite.kept()[position].index == index) {
        list.insert(list.end(), before[position].begin(), before[position].end());
        ++position;
      }
      // Checked after the additions are placed: those put before a kept account stay even when
      // that account is removed.
      if (!removed[index])
        list.push_back(expected[index]);
    }
    list.insert(list.end(), before.back().begin(), before.back().end());

    // Drawn apart from the file's own ending, so a last newline may have to be added or dropped.
    const bool newlineAfterLast = random() % 2 == 0;
    std::string wanted;
    ASSERT_EQ(KelBaxBuildUsersFileContent(list, newlineAfterLast, &wanted), kelBaxOk);
    ASSERT_EQ(commit(rewrite, newlineAfterLast), kelBaxOk);
    EXPECT_EQ(readFile("users"), wanted);
  }
}

TEST_F(kelBaxUsersFileRewriteTest, RefusesAChangedAccountThatWouldNotReadBack) {
  writeFile("users", userLine(0, 0) + "\n" + userLine(1, 0) + "\n");
  kelBaxUsersFileRewrite rewrite;
  ASSERT_EQ(rewrite.read(&configuration_, [](std::size_t index, const kelBaxUserLineView &) { return index == 1; }),
            kelBaxOk);
  ASSERT_EQ(rewrite.kept().size(), 1U);
  // The colon separates fields, so this name would read back as two. The refusal comes from
  // content(), before anything is staged.
  rewrite.kept()[0].record.name = "Two:Fields";
  kelBaxStagedContent content;
  EXPECT_EQ(rewrite.content(false, &content), kelBaxInvalidUserData);
}

// The read fails as KelBaxGetUsers does, for a bad line after the accounts wanted as well.
TEST_F(kelBaxUsersFileRewriteTest, FailsAsTheWholeReadFails) {
  const struct {
    const char *fault;
    // A std::string built with an explicit length of 19 carries the zero byte; a plain C string
    // would end at it.
    std::string file;
    kelBaxErrorType code;
  } cases[] = {
      {"bad last line", userLine(0, 0) + "\nnot an account\n", kelBaxUserFileCorrupted},
      {"zero byte", userLine(0, 0) + "\n" + std::string("1:a\0b:x:3:A:a@x.org", 19) + "\n", kelBaxUserFileCorrupted},
  };
  for (const auto &named : cases) {
    SCOPED_TRACE(named.fault);
    writeFile("users", named.file);
    std::vector<kelBaxUserDataType> users;
    ASSERT_EQ(KelBaxGetUsers(&users, &configuration_), named.code);
    kelBaxUsersFileRewrite rewrite;
    EXPECT_EQ(rewrite.read(&configuration_, [](std::size_t, const kelBaxUserLineView &) { return true; }), named.code);
    EXPECT_EQ(KelBaxGetUsersWhere(
                  &configuration_, [](std::size_t, const kelBaxUserLineView &) { return true; }, &users),
              named.code);
  }
  std::filesystem::remove(path("users"));
  kelBaxUsersFileRewrite rewrite;
  EXPECT_EQ(rewrite.read(&configuration_, [](std::size_t, const kelBaxUserLineView &) { return true; }),
            kelBaxCouldNotOpenFile);
}

} // namespace

namespace {

// The content holds the file open itself: the rewrite may go before the commit, and a descriptor
// number that another file takes meanwhile changes nothing.
TEST_F(kelBaxUsersFileRewriteTest, ContentOutlivesTheRewriteThatMadeIt) {
  std::string file;
  for (std::uint64_t id = 0; id < 50; ++id)
    file += userLine(id, 0) + "\n";
  writeFile("users", file);
  // Declared outside the block below, so it is still there when the rewrite is destroyed.
  kelBaxStagedContent content;
  {
    kelBaxUsersFileRewrite rewrite;
    ASSERT_EQ(rewrite.read(&configuration_, [](std::size_t index, const kelBaxUserLineView &) { return index == 20; }),
              kelBaxOk);
    rewrite.kept()[0].record.name = "Renamed";
    ASSERT_EQ(rewrite.content(false, &content), kelBaxOk);
  }
  // As long as the users file, so content read through a reused descriptor number would yield x's
  // instead of merely coming up short.
  writeFile("other", std::string(file.size(), 'x'));
  // open takes the lowest free number, which would be the rewrite's if that had been closed
  // without a descriptor of the content's own. It stays open until after the commit.
  kelBaxDescriptor other(open(path("other").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  std::vector<kelBaxUserDataType> expected;
  // Has to be read before the commit, while the file still holds the old accounts.
  ASSERT_EQ(KelBaxGetUsers(&expected, &configuration_), kelBaxOk);
  expected[20].name = "Renamed";
  std::string wanted;
  ASSERT_EQ(KelBaxBuildUsersFileContent(expected, false, &wanted), kelBaxOk);

  kelBaxStoreTransaction transaction;
  ASSERT_EQ(transaction.open(&configuration_), kelBaxOk);
  ASSERT_EQ(transaction.stage(configuration_.usersDataFilename, std::move(content), kelBaxNoBackup), kelBaxOk);
  ASSERT_EQ(transaction.commit(), kelBaxOk);
  EXPECT_EQ(readFile("users"), wanted);
}

} // namespace
