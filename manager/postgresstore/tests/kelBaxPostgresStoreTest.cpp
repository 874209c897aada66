/*
 * Runs the PostgreSQL store against a test server registered as a global googletest environment,
 * from loading the client library to many writers at once. The fixture gives its tests a prepared
 * database and one store, and its helpers that add and remove accounts commit and drop their
 * change before they return, so that the next call can take the store's single change. Tests that
 * need a second writer, another host or raw rows open further stores or connections from the same
 * configuration. Committed results are read through new snapshots, since an open one keeps the
 * state it began with.
 */
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxLibpq.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresRecords.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxPostgresStore.h"
#include "kelBaxTestPostgresServer.h"
#include "kelBaxTestTemporaryDirectory.h"

namespace {

// Initialising this variable registers the environment before main runs, in time for its SetUp to
// come before the first test. googletest owns the object from then on and deletes it, so nothing
// here may.
auto *const server = ::testing::AddGlobalTestEnvironment(new kelBaxTestPostgresServer);

kelBaxTestPostgresServer &pg() { return *kelBaxTestPostgresServer::instance(); }

kelBaxUserDataType account(const std::string &nickname) {
  kelBaxUserDataType record;
  record.nickname = nickname;
  record.password = "$6$salt$" + nickname;
  record.profile = 3;
  record.name = "Name";
  record.email = nickname + "@example.org";
  return record;
}

// A store in a database of its own, its tables made.
class postgresStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    database_ = pg().preparedDatabase();
    pg().configure(configuration_, database_);
    ASSERT_EQ(KelBaxOpenPostgresStore(configuration_, &store_), kelBaxOk);
  }

  // Uses EXPECT because the fatal ASSERT macros need a function that returns void. The caller
  // holds the store's one writer while it keeps the result, and must close or drop it before
  // calling change, add or remove again.
  std::unique_ptr<kelBaxStoreChange> change() {
    std::unique_ptr<kelBaxStoreChange> opened;
    EXPECT_EQ(store_->openChange(&opened), kelBaxOk);
    return opened;
  }

  // The id returned is the one addUser wrote into the record while staging it. The change goes at
  // the return, which frees the writer.
  std::uint64_t add(const std::string &nickname) {
    auto opened = change();
    kelBaxUserDataType record = account(nickname);
    EXPECT_EQ(opened->addUser(&record), kelBaxOk);
    EXPECT_EQ(opened->commit(), kelBaxOk);
    return record.userId;
  }

  void remove(std::uint64_t id) {
    auto opened = change();
    EXPECT_EQ(opened->removeUser(id), kelBaxOk);
    EXPECT_EQ(opened->commit(), kelBaxOk);
  }

  // Gives the ids in the order they are visited, so a comparison checks the store order as well as
  // the set. The snapshot is taken anew on each call and shows only what is committed by then.
  std::vector<std::uint64_t> ids() {
    struct collect : kelBaxUserVisitor {
      std::vector<std::uint64_t> seen;
      void KelBaxVisit(const kelBaxUserLineView &view) override { seen.push_back(view.userId); }
    } visitor;
    std::unique_ptr<kelBaxStoreSnapshot> snapshot;
    EXPECT_EQ(store_->openSnapshot(&snapshot), kelBaxOk);
    EXPECT_EQ(snapshot->visitUsers(visitor), kelBaxOk);
    return visitor.seen;
  }

  std::string database_;
  kelBaxConfigurationOptionsType configuration_;
  // Declared after configuration_ and so destroyed before it: the store borrows the configuration,
  // which must outlive it.
  std::unique_ptr<kelBaxStore> store_;
};

TEST(postgresLibrary, aLibraryThatCannotBeLoadedIsItsOwnCode) {
  kelBaxLibpqType library;
  // Both ways to fail give one code, so a caller cannot tell a library that is absent from one
  // that is the wrong library.
  EXPECT_EQ(KelBaxLoadLibpqFrom("libkelbax-no-such-client.so.5", &library), kelBaxDatabaseLibraryMissing);
  // A library that loads but is not libpq lacks its functions.
  EXPECT_EQ(KelBaxLoadLibpqFrom("libc.so.6", &library), kelBaxDatabaseLibraryMissing);
}

TEST(postgresConnection, aServerThatIsNotThereCannotBeReached) {
  const kelBaxTestTemporaryDirectory nowhere;
  kelBaxConfigurationOptionsType configuration;
  pg().configure(configuration, "postgres");
  // libpq takes a host that begins with a slash as the directory of a Unix socket. The new
  // temporary directory holds no socket, so the attempt fails without waiting on a network.
  configuration.postgresHost = nowhere.path().string();
  std::unique_ptr<kelBaxStore> store;
  // Opening a store does not connect yet: it succeeds with no server behind it, and the first
  // snapshot is what reports the failure.
  ASSERT_EQ(KelBaxOpenPostgresStore(configuration, &store), kelBaxOk);
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  EXPECT_EQ(store->openSnapshot(&snapshot), kelBaxDatabaseUnreachable);
}

TEST(postgresConnection, aWrongPasswordIsRefusedAsUnreachable) {
  const kelBaxTestTemporaryDirectory scratch;
  const std::string wrong = (scratch.path() / "wrong").string();
  {
    // The inner block closes the stream, so the text is on disk before the connection reads the
    // file.
    std::ofstream secret(wrong);
    secret << "not-the-password\n";
  }
  kelBaxConfigurationOptionsType configuration;
  pg().configure(configuration, "postgres");
  configuration.postgresPasswordFile = wrong;
  kelBaxPostgresConnection connection;
  EXPECT_EQ(connection.open(configuration), kelBaxDatabaseUnreachable);
  // The same connection object is opened again after its failure. A password file that cannot be
  // opened has a code of its own, apart from a server that refuses the password.
  configuration.postgresPasswordFile = (scratch.path() / "absent").string();
  EXPECT_EQ(connection.open(configuration), kelBaxCouldNotOpenFile);
}

TEST(postgresSchema, madeOnceAndOfItsVersionOnly) {
  kelBaxConfigurationOptionsType configuration;
  // Unlike preparedDatabase, this gives a database without the store's tables, which the first
  // snapshot reports with the same code as a wrong version.
  const std::string database = pg().database();
  pg().configure(configuration, database);
  std::unique_ptr<kelBaxStore> store;
  ASSERT_EQ(KelBaxOpenPostgresStore(configuration, &store), kelBaxOk);
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  EXPECT_EQ(store->openSnapshot(&snapshot), kelBaxDatabaseSchemaMismatch);

  kelBaxPostgresConnection connection;
  ASSERT_EQ(connection.open(configuration), kelBaxOk);
  EXPECT_EQ(KelBaxCreatePostgresSchema(connection), kelBaxOk);
  EXPECT_EQ(KelBaxCreatePostgresSchema(connection), kelBaxDatabaseSchemaExists);
  // The store opened before the tables existed works now without being reopened, so the schema
  // check is not settled once for the life of the store.
  EXPECT_EQ(store->openSnapshot(&snapshot), kelBaxOk);
  snapshot->close();

  // One version above the expected one must be refused to readers and writers alike, by the same
  // store that was accepted a moment ago.
  pg().sql("UPDATE kelbax_schema SET version = version + 1", database);
  EXPECT_EQ(store->openSnapshot(&snapshot), kelBaxDatabaseSchemaMismatch);
  std::unique_ptr<kelBaxStoreChange> change;
  EXPECT_EQ(store->openChange(&change), kelBaxDatabaseSchemaMismatch);
}

// The ids the files would give: after the first break in the ids, else after the last.
TEST_F(postgresStoreTest, newIdsFollowTheFilesRule) {
  EXPECT_EQ(add("ana"), 0u);
  EXPECT_EQ(add("bia"), 1u);
  EXPECT_EQ(add("caio"), 2u);
  EXPECT_EQ(add("davi"), 3u);
  // Leaves 0, 2, 3: the break after 0 gives eva 1. The sequence is then whole, so fabio goes after
  // 3 and gets 4.
  remove(1);
  EXPECT_EQ(add("eva"), 1u);
  EXPECT_EQ(add("fabio"), 4u);
  // Leaves 0, 1, 4 once both are gone. The first break is after 1, so gil gets 2 and hugo 3; with
  // the gap filled, iara goes after 4 and gets 5.
  remove(2);
  remove(3);
  EXPECT_EQ(add("gil"), 2u);
  EXPECT_EQ(add("hugo"), 3u);
  EXPECT_EQ(add("iara"), 5u);
  // Without its lowest ids, the first break still decides: 0 stays free.
  remove(0);
  EXPECT_EQ(add("joana"), 6u);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  std::uint64_t next = 0;
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(store_->openSnapshot(&snapshot), kelBaxOk);
  // Asks the same rule without adding anything: 1 to 6 hold no break, so the answer is 6 + 1 = 7.
  EXPECT_EQ(snapshot->lowestFreeUserId(&next), kelBaxOk);
  EXPECT_EQ(next, 7u);
}

TEST_F(postgresStoreTest, aConflictNamesTheFirstAccountAndFailsTheChange) {
  add("ana");
  kelBaxUserDataType other = account("bia");
  // The nickname is new and only the address is held, so the code can come from nothing but the
  // e-mail check.
  other.email = "ana@example.org";
  auto opened = change();
  EXPECT_EQ(opened->addUser(&other), kelBaxEmailAlreadyExists);
  // The change is failed now: the same code, and nothing done.
  kelBaxUserDataType fresh = account("caio");
  EXPECT_EQ(opened->addUser(&fresh), kelBaxEmailAlreadyExists);
  EXPECT_EQ(opened->commit(), kelBaxEmailAlreadyExists);
  // An assignment evaluates its right side first, so without this reset the failed change would
  // still be open while change() asks for a new one.
  opened.reset();
  opened = change();
  kelBaxUserDataType same = account("ana");
  // A new address leaves the nickname as the only conflict.
  same.email = "new@example.org";
  EXPECT_EQ(opened->addUser(&same), kelBaxNicknameAlreadyExists);
  opened.reset();
  opened = change();
  // The colon files use ":" to separate fields, and this store refuses it in a text just the same.
  kelBaxUserDataType colon = account("di:as");
  EXPECT_EQ(opened->addUser(&colon), kelBaxInvalidUserData);
  opened.reset();
  // Only ana is left, with id 0: none of the three refused changes stored anything.
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{0});
}

// Nothing of a change shows before its commit, nor ever when it is dropped; a snapshot keeps the
// state it began with.
TEST_F(postgresStoreTest, aChangeShowsWholeAtItsCommitOnly) {
  add("ana");
  std::unique_ptr<kelBaxStoreSnapshot> before;
  ASSERT_EQ(store_->openSnapshot(&before), kelBaxOk);
  bool found = false;
  kelBaxUserDataType read;
  ASSERT_EQ(before->userByNickname("ana", &read, &found), kelBaxOk);

  auto dropped = change();
  kelBaxUserDataType bia = account("bia");
  ASSERT_EQ(dropped->addUser(&bia), kelBaxOk);
  // addUser has already set bia.userId, before any commit, so records that belong to the new
  // account can be staged in the same change.
  ASSERT_EQ(dropped->putInvitation({bia.userId, "$6$x$temporary", 100}), kelBaxOk);
  // Drops the account and its invitation together. The id goes back too: the next change gives bia
  // 1 again, as the last snapshot confirms.
  dropped->close();
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{0});

  auto kept = change();
  ASSERT_EQ(kept->addUser(&bia), kelBaxOk);
  ASSERT_EQ(kept->putInvitation({bia.userId, "$6$x$temporary", 100}), kelBaxOk);
  ASSERT_EQ(kept->putLockedUser({0, 50, 0}), kelBaxOk);
  ASSERT_EQ(kept->commit(), kelBaxOk);
  // A change commits once; from then on it admits no call but close.
  EXPECT_EQ(kept->commit(), kelBaxNullPointer);
  kept->close();

  // This snapshot was opened when ana was alone and must still answer so, although the account and
  // its invitation have been committed since.
  ASSERT_EQ(before->userByNickname("bia", &read, &found), kelBaxOk);
  EXPECT_FALSE(found);
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(before->invitations(&invitations), kelBaxOk);
  EXPECT_TRUE(invitations.empty());
  before->close();

  std::unique_ptr<kelBaxStoreSnapshot> after;
  ASSERT_EQ(store_->openSnapshot(&after), kelBaxOk);
  ASSERT_EQ(after->userByEmail("bia@example.org", &read, &found), kelBaxOk);
  EXPECT_TRUE(found);
  EXPECT_EQ(read.userId, 1u);
  ASSERT_EQ(after->invitations(&invitations), kelBaxOk);
  ASSERT_EQ(invitations.size(), 1u);
  EXPECT_EQ(invitations[0].temporaryPassword, "$6$x$temporary");
  std::vector<kelBaxLockedUserDataType> locks;
  ASSERT_EQ(after->lockedUsers(&locks), kelBaxOk);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].lockTime, 50u);
}

TEST_F(postgresStoreTest, aSecondWriterWaitsForTheFirstThenGivesUpWithBusy) {
  // A bound of 1 keeps the wait for the refusal short. It is set before the second writer asks,
  // and unset at the end because the environment belongs to the whole process and its other tests.
  setenv("KEL_BAX_STORE_LOCK_TIMEOUT", "1", 1);
  auto first = change();
  // A second store object makes the two writers meet in the database, not inside one object.
  std::unique_ptr<kelBaxStore> other;
  ASSERT_EQ(KelBaxOpenPostgresStore(configuration_, &other), kelBaxOk);
  std::unique_ptr<kelBaxStoreChange> second;
  EXPECT_EQ(other->openChange(&second), kelBaxStoreBusy);
  // Readers are not held up by the writer.
  std::unique_ptr<kelBaxStoreSnapshot> reader;
  EXPECT_EQ(other->openSnapshot(&reader), kelBaxOk);
  first->close();
  // The refusal does not last: the store that was told busy gets its change once the first is
  // closed.
  EXPECT_EQ(other->openChange(&second), kelBaxOk);
  unsetenv("KEL_BAX_STORE_LOCK_TIMEOUT");
}

TEST_F(postgresStoreTest, aLostConnectionIsItsOwnCodeAndLeavesNothing) {
  auto opened = change();
  kelBaxUserDataType ana = account("ana");
  ASSERT_EQ(opened->addUser(&ana), kelBaxOk);
  // Ends every server process connected to this test's database, the one behind the open change
  // included; the filter on datname spares the other databases.
  pg().sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database_ + "'");
  EXPECT_EQ(opened->commit(), kelBaxDatabaseConnectionLost);
  EXPECT_EQ(opened->state(), kelBaxStoreFailed);
  opened->close();
  // Reads through the same store, which shows both that the staged account is gone and that the
  // store can connect again after the loss.
  EXPECT_TRUE(ids().empty());
}

TEST_F(postgresStoreTest, parallelAdditionsLoseNothing) {
  constexpr int writers = 8;
  constexpr int each = 20;
  // Counted in an atomic by the threads and checked once after they are joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < writers; ++writer)
    threads.emplace_back([&, writer] {
      std::unique_ptr<kelBaxStore> own;
      // The cast makes this return void like the lambda's normal end; ++failures alone would give
      // an int.
      if (KelBaxOpenPostgresStore(configuration_, &own) != kelBaxOk)
        return static_cast<void>(++failures);
      for (int index = 0; index < each; ++index) {
        std::unique_ptr<kelBaxStoreChange> opened;
        // Names such as w3n17 are unique over all threads, so no addition can be refused for a
        // conflict.
        kelBaxUserDataType record = account("w" + std::to_string(writer) + "n" + std::to_string(index));
        if (own->openChange(&opened) != kelBaxOk || opened->addUser(&record) != kelBaxOk ||
            opened->commit() != kelBaxOk)
          ++failures;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  // 8 x 20 = 160 additions to an empty store must give exactly 0 to 159. A lost addition would
  // leave the list short, and an id given twice would show as a repeat.
  std::vector<std::uint64_t> expected(writers * each);
  for (std::size_t index = 0; index < expected.size(); ++index)
    expected[index] = index;
  EXPECT_EQ(ids(), expected);
}

// Two hosts' configurations (their own data and cookie directories) over one database: a change
// through one is seen at once through the other, and 2 x 50 additions at once through both lose nothing.
TEST_F(postgresStoreTest, twoHostsShareOneStore) {
  kelBaxConfigurationOptionsType first = configuration_;
  // Neither host's directories exist, so whatever one host sees of the other can only have come
  // through the database.
  first.dataDirectory = "/nonexistent/host-a/Data/";
  first.cookiesDirectory = "/nonexistent/host-a/Data/Cookies/";
  kelBaxConfigurationOptionsType second = configuration_;
  second.dataDirectory = "/nonexistent/host-b/Data/";
  second.cookiesDirectory = "/nonexistent/host-b/Data/Cookies/";
  std::unique_ptr<kelBaxStore> hostA;
  std::unique_ptr<kelBaxStore> hostB;
  ASSERT_EQ(KelBaxOpenPostgresStore(first, &hostA), kelBaxOk);
  ASSERT_EQ(KelBaxOpenPostgresStore(second, &hostB), kelBaxOk);

  std::unique_ptr<kelBaxStoreChange> change;
  ASSERT_EQ(hostA->openChange(&change), kelBaxOk);
  kelBaxUserDataType ana = account("ana");
  ASSERT_EQ(change->addUser(&ana), kelBaxOk);
  ASSERT_EQ(change->putLockedUser({ana.userId, 10, 0}), kelBaxOk);
  ASSERT_EQ(change->commit(), kelBaxOk);
  // Lets go of the writer before the 100 threads below compete for it.
  change.reset();
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(hostB->openSnapshot(&snapshot), kelBaxOk);
  kelBaxUserDataType seen;
  bool found = false;
  ASSERT_EQ(snapshot->userByNickname("ana", &seen, &found), kelBaxOk);
  EXPECT_TRUE(found);
  std::vector<kelBaxLockedUserDataType> locks;
  ASSERT_EQ(snapshot->lockedUsers(&locks), kelBaxOk);
  EXPECT_EQ(locks.size(), 1u);
  snapshot.reset();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 100; ++writer)
    threads.emplace_back([&, writer] {
      std::unique_ptr<kelBaxStore> own;
      if (KelBaxOpenPostgresStore(writer % 2 == 0 ? first : second, &own) != kelBaxOk)
        return static_cast<void>(++failures);
      std::unique_ptr<kelBaxStoreChange> opened;
      // Even writers use the first configuration and odd ones the second, 50 each; writer 7 adds
      // "host1n7", so no two names are equal.
      kelBaxUserDataType record = account("host" + std::to_string(writer % 2) + "n" + std::to_string(writer));
      if (own->openChange(&opened) != kelBaxOk || opened->addUser(&record) != kelBaxOk || opened->commit() != kelBaxOk)
        ++failures;
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  // ana holds 0 and the 100 additions take 1 to 100, which makes 101 ids.
  std::vector<std::uint64_t> expected(101);
  for (std::size_t index = 0; index < expected.size(); ++index)
    expected[index] = index;
  EXPECT_EQ(ids(), expected);
}

// As in the files: a put replaces the first record of its id in its place and drops the others of
// that id, a removal takes them all.
TEST_F(postgresStoreTest, aPutKeepsThePlaceOfTheFirstRecordOfItsId) {
  kelBaxStoreContentsType moved;
  // A put replaces the record of its id, so puts cannot make two records of id 7. They are written
  // directly, over a connection beside the store's.
  moved.invitations = {{7, "$6$a$first", 10}, {8, "$6$b$other", 20}, {7, "$6$c$second", 30}};
  kelBaxPostgresConnection connection;
  ASSERT_EQ(connection.open(configuration_), kelBaxOk);
  ASSERT_EQ(KelBaxRunPostgresTransaction(
                connection, kelBaxPostgresWriting,
                [&](kelBaxPostgresConnection &database) { return KelBaxWritePostgresContents(database, moved); }),
            kelBaxOk);
  auto opened = change();
  ASSERT_EQ(opened->putInvitation({7, "$6$d$new", 40}), kelBaxOk);
  ASSERT_EQ(opened->commit(), kelBaxOk);
  opened.reset();
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(store_->openSnapshot(&snapshot), kelBaxOk);
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(snapshot->invitations(&invitations), kelBaxOk);
  // 7, 8, 7 has become 7, 8: the new record stands where the first was, and the second is gone.
  ASSERT_EQ(invitations.size(), 2u);
  EXPECT_EQ(invitations[0].temporaryPassword, "$6$d$new");
  EXPECT_EQ(invitations[1].userId, 8u);
  snapshot.reset();

  kelBaxStoreContentsType again;
  // These contents join the rows already stored, as the 8 that survives to the end shows, so the
  // removal again meets id 7 twice.
  again.invitations = {{7, "$6$e$again", 50}};
  ASSERT_EQ(KelBaxRunPostgresTransaction(
                connection, kelBaxPostgresWriting,
                [&](kelBaxPostgresConnection &database) { return KelBaxWritePostgresContents(database, again); }),
            kelBaxOk);
  opened = change();
  ASSERT_EQ(opened->removeInvitation(7), kelBaxOk);
  ASSERT_EQ(opened->commit(), kelBaxOk);
  opened.reset();
  ASSERT_EQ(store_->openSnapshot(&snapshot), kelBaxOk);
  ASSERT_EQ(snapshot->invitations(&invitations), kelBaxOk);
  ASSERT_EQ(invitations.size(), 1u);
  EXPECT_EQ(invitations[0].userId, 8u);
}

TEST_F(postgresStoreTest, failedLoginsArePrunedByTheirWindow) {
  auto opened = change();
  for (const std::uint64_t time : {100u, 200u, 300u})
    ASSERT_EQ(opened->addFailedLogin({"uid-1000", time}), kelBaxOk);
  // This one lies on the edge: 400 - 250 = 150 is not less than 150, so it goes, as do 100 and 200
  // with ages of 300 and 200. Only 300, aged 100, stays.
  ASSERT_EQ(opened->addFailedLogin({"ip-10.0.0.1", 250}), kelBaxOk);
  // At 400 with a window of 150, only what is less than 150 seconds old still counts.
  ASSERT_EQ(opened->pruneFailedLogins(400, 150), kelBaxOk);
  // The prune had to reach failures staged earlier in this same change, none of them committed
  // yet.
  ASSERT_EQ(opened->commit(), kelBaxOk);
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(store_->openSnapshot(&snapshot), kelBaxOk);
  std::vector<kelBaxFailedLoginDataType> failures;
  ASSERT_EQ(snapshot->failedLogins(&failures), kelBaxOk);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].source, "uid-1000");
  EXPECT_EQ(failures[0].time, 300u);
}

} // namespace
