// The operations that go through the store interface, run on every store: each test seeds its
// records through a change, runs the operation, and compares what a snapshot then holds with what
// the operation must have left. The file store's own rules (line formats, the backup, modes, crashes)
// are its own tests'; here only records count, so that a store that differs from the files in any
// record is caught. An operation moved onto the interface is one more row of a table below.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxAuthentication.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxClock.h"
#include "kelBaxConfirmEmailChange.h"
#include "kelBaxGetUnlockingRequests.h"
#include "kelBaxListUsers.h"
#include "kelBaxLockUser.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxSearchUsers.h"
#include "kelBaxStore.h"
#include "kelBaxTestPostgresServer.h"
#include "kelBaxTestSmtpCatcher.h"
#include "kelBaxTestTemporaryDirectory.h"
#include "kelBaxUnlockUser.h"

#include "kelBaxEveryStoreFixture.h"

namespace {

using namespace kelBaxEveryStoreTest;

// Both parameters go to every TEST_P below, so those bodies run twice, and storeName ends the
// test's name with files or postgres. The TEST_F tests further down are outside this and prepare
// their stores themselves.
INSTANTIATE_TEST_SUITE_P(stores, operationsOnEveryStore, ::testing::Values(storeKind::files, storeKind::postgres),
                         storeName);

// The key of the pending e-mail change that the tests put in place, and its encoding.
constexpr const char *knownKey = "abcdefghijklmnopqrstuvwxyzABCDEF";
// Encoded at the first call and kept, so the rows that need it share one costly encoding. The call
// sits inside the rows' lambdas, so the work waits until a test runs rather than happening while
// the tables are built at program start.
const std::string &knownKeyEncoding() {
  static const std::string encoding = encode(knownKey);
  return encoding;
}

// ---- The login and its failed-login count.

struct loginCase {
  const char *name;
  const char *nickname;
  const char *password;
  // Records put in place before the login.
  std::function<void(kelBaxStoreChange &)> before;
  kelBaxErrorType expected;
  // Whether the attempt is counted against the run's source.
  bool counted;
};

// Users are named by id in the staged records. Ids follow the order of the seed: root.admin is 0,
// ana.silva 1, bruno.costa 2 and carla.dias 3. An empty pair of braces for the records means that
// the seed alone is enough.
const loginCase loginCases[] = {
    {"theRightPassword", "bruno.costa", "Bruno.pass1", {}, kelBaxOk, false},
    {"aWrongPassword", "bruno.costa", "Bruno.pass2", {}, kelBaxIncorrectPassword, true},
    {"anUnknownNickname", "nobody.here", "Bruno.pass1", {}, kelBaxUserNotFound, true},
    {"aRequestAwaitingItsFriend", "carla.dias", "Carla.pass1",
     [](kelBaxStoreChange &change) {
       // Carla (3) waits for the approval of ana.silva (1), and the request has 100 seconds left.
       // Her password is the right one, yet the row expects the attempt to be counted, unlike that
       // of a locked account below.
       ASSERT_EQ(change.putRequest({3, 1, "$6$x$pending", now + 100}), kelBaxOk);
     },
     kelBaxUserAwaitingApproval, true},
    {"aLockedAccountWithItsPassword", "bruno.costa", "Bruno.pass1",
     [](kelBaxStoreChange &change) {
       // Bruno's lock is ten seconds old and carries 0 as its request time, meaning that unlocking
       // was not asked for.
       ASSERT_EQ(change.putLockedUser({2, now - 10, 0}), kelBaxOk);
     },
     kelBaxAccountLocked, false},
    {"aSourceAtItsLimitIsNotChecked", "bruno.costa", "Bruno.pass1",
     [](kelBaxStoreChange &change) {
       // The failures are one second apart, going back from now - 1, and number exactly the limit.
       // The password typed is right, so the refusal can come only from the count, and the refused
       // attempt must not add a record.
       for (std::uint64_t index = 0; index < kelBaxFailedLoginLimit; ++index)
         ASSERT_EQ(change.addFailedLogin({"uid-4242", now - 1 - index}), kelBaxOk);
     },
     kelBaxTooManyFailedLogins, false},
    {"anotherSourcesFailuresDoNotCount", "bruno.costa", "Bruno.pass1",
     [](kelBaxStoreChange &change) {
       // The same number of failures at the same times as in the row above, but under a source
       // other than the uid-4242 that SetUp sets. The two rows together show that the count is
       // kept by source.
       for (std::uint64_t index = 0; index < kelBaxFailedLoginLimit; ++index)
         ASSERT_EQ(change.addFailedLogin({"uid-1000", now - 1 - index}), kelBaxOk);
     },
     kelBaxOk, false},
};

// For each row, a snapshot taken before the login, plus at most one failed login, must equal the
// snapshot taken after it. Any other record that a login adds, alters or drops makes the
// comparison fail.
TEST_P(operationsOnEveryStore, theLoginCountsWhatProvesNothingAndWritesNothingElse) {
  for (const loginCase &testCase : loginCases) {
    SCOPED_TRACE(testCase.name);
    // Each case on a store of its own, from the same seed.
    TearDown();
    // The framework has already run SetUp once for the whole test, so the rows reset the fixture
    // by hand. The new scratch directory replaces the old one, and the seed accounts get the same
    // ids again.
    SetUp();
    // An ASSERT that fails inside SetUp leaves only SetUp, so the loop has to look for it or it
    // would go on with a half-made store. The flag is not cleared between rows: a fatal failure in
    // one row also ends the table at the next.
    if (HasFatalFailure())
      return;
    if (testCase.before)
      stage(testCase.before);
    // Read after the row's records are staged, so that they belong to what must still be there
    // afterwards.
    storeRecords expected = records();
    kelBaxUserDataType account;
    EXPECT_EQ(login(testCase.nickname, testCase.password, &account), testCase.expected);
    if (testCase.expected == kelBaxOk) {
      // The account handed back is compared whole, id, encoding, profile and address included,
      // with the one the store held before the login.
      EXPECT_EQ(describe(account), describe(expected.user(testCase.nickname)));
    }
    // The comparison keeps the order of the records, so the new failure is expected last. Its time
    // can be given exactly because the clock is fixed.
    if (testCase.counted)
      expected.failedLogins.push_back({"uid-4242", now});
    expectSameRecords(records(), expected);
  }
}

// The store starts with as many failures as the limit, but one of them is too old. If the old one
// still counted, the first attempt here would be refused as one too many instead of being checked.
TEST_P(operationsOnEveryStore, failuresOutsideTheWindowAreDroppedAndTheRestCount) {
  stage([](kelBaxStoreChange &change) {
    // One second past the edge: this time plus the window gives now - 1, which is no longer
    // greater than now.
    ASSERT_EQ(change.addFailedLogin({"uid-4242", now - kelBaxFailedLoginWindowSeconds - 1}), kelBaxOk);
    // Starting at 1 stages one failure fewer than the limit, at now - 1, now - 2 and so on.
    for (std::uint64_t index = 1; index < kelBaxFailedLoginLimit; ++index)
      ASSERT_EQ(change.addFailedLogin({"uid-4242", now - index}), kelBaxOk);
  });
  // One failure short of the limit inside the window: this attempt is checked, and counted.
  EXPECT_EQ(login("bruno.costa", "Wrong.pass1"), kelBaxIncorrectPassword);
  const storeRecords after = records();
  // The size is the same as before the attempt, since one record is dropped and one added. It
  // proves little alone: the loop below shows that the old one went, and the check of the last
  // record shows that the new one came.
  ASSERT_EQ(after.failedLogins.size(), kelBaxFailedLoginLimit);
  for (const kelBaxFailedLoginDataType &failure : after.failedLogins)
    EXPECT_GT(failure.time + kelBaxFailedLoginWindowSeconds, now) << failure.source << ":" << failure.time;
  EXPECT_EQ(after.failedLogins.back().time, now);
  // Now at the limit: even the right password is refused unchecked.
  EXPECT_EQ(login("bruno.costa", "Bruno.pass1"), kelBaxTooManyFailedLogins);
}

// ---- Logins side by side.

// Three times the limit of wrong passwords from one source at once: the count and the record of each
// are one step, so exactly the limit are checked and recorded, and every other attempt is refused
// unchecked, however the attempts interleave.
TEST_P(operationsOnEveryStore, parallelWrongLoginsOfOneSourceStopAtTheLimit) {
  // With three times the limit, a third of the attempts must be checked and two thirds refused.
  // The surplus leaves many threads competing for the last places below the limit.
  constexpr std::uint64_t attempts = 3 * kelBaxFailedLoginLimit;
  // The threads only count here, and the expectations wait until all have been joined. The
  // counters are atomic because many threads raise them at once.
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<int> other{0};
  std::vector<std::thread> threads;
  for (std::uint64_t index = 0; index < attempts; ++index)
    threads.emplace_back([&] {
      // An attempt with any other answer raises neither counter, so the two totals below miss it
      // even when its code is overwritten by that of a later one.
      switch (const kelBaxErrorType code = login("bruno.costa", "Wrong.pass1"); code) {
      case kelBaxIncorrectPassword:
        ++checked;
        break;
      case kelBaxTooManyFailedLogins:
        ++refused;
        break;
      default:
        other = static_cast<int>(code);
      }
    });
  // The counters and the store are read after the last thread has ended, so no attempt can still
  // be adding a failure.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(checked.load(), kelBaxFailedLoginLimit);
  EXPECT_EQ(refused.load(), attempts - kelBaxFailedLoginLimit);
  // With the clock fixed, all failures carry the same time and none can leave the window during
  // the test. The store must therefore hold exactly as many as were checked.
  EXPECT_EQ(records().failedLogins.size(), kelBaxFailedLoginLimit);
}

// On PostgreSQL a login holds its source alone: it goes on while another run holds the store's
// change, or another source's attempt is under way, instead of waiting for them; only an attempt
// of its own source makes it wait.
TEST_P(operationsOnEveryStore, aLoginOnPostgresqlWaitsForNeitherAChangeNorAnotherSource) {
  // The file store is left out because a change held open there would block the login, which is
  // the opposite of what is expected here.
  if (GetParam() != storeKind::postgres)
    GTEST_SKIP() << "the files have one lock for every run";
  // Waiting at all would be answered with 65 within a second.
  setenv("KEL_BAX_STORE_LOCK_TIMEOUT", "1", 1);
  {
    // The change is opened by this same thread and held until the closing brace, with nothing
    // staged or committed. The login inside the block therefore has to get through while the
    // change is open.
    kelBaxStoreSession<kelBaxStoreChange> held;
    ASSERT_EQ(KelBaxOpenChange(configuration, &held), kelBaxOk);
    EXPECT_EQ(login("bruno.costa", "Bruno.pass1"), kelBaxOk);
  }
  {
    kelBaxStoreSession<kelBaxStoreChange> held;
    // Here the open change belongs to the login of another source, not to the store as a whole.
    ASSERT_EQ(KelBaxOpenLoginChange(configuration, "ip-192.0.2.7", &held), kelBaxOk);
    EXPECT_EQ(login("bruno.costa", "Bruno.pass1"), kelBaxOk);
    // A wrong password has to write its failure, so this shows that the recording gets through as
    // well, not just the check.
    EXPECT_EQ(login("bruno.costa", "Wrong.pass1"), kelBaxIncorrectPassword);
  }
  // The same source's attempt under way: this one waits for it, within the store's bound.
  {
    kelBaxStoreSession<kelBaxStoreChange> held;
    // This is the source that SetUp gave to the fixture's logins, so the login below competes with
    // the held change.
    ASSERT_EQ(KelBaxOpenLoginChange(configuration, "uid-4242", &held), kelBaxOk);
    // The password is right: the answer comes from the wait running out, not from the check. The
    // lock timeout of 1 set above keeps that wait short.
    EXPECT_EQ(login("bruno.costa", "Bruno.pass1"), kelBaxStoreBusy);
  }
  // The environment belongs to the whole process, so the short bound is taken away again before
  // other tests run.
  unsetenv("KEL_BAX_STORE_LOCK_TIMEOUT");
  // One failure is left, that of the wrong password typed while the other source was held. The
  // attempt answered with kelBaxStoreBusy must leave none.
  const storeRecords after = records();
  ASSERT_EQ(after.failedLogins.size(), 1u);
  EXPECT_EQ(after.failedLogins[0].source, "uid-4242");
}

// ---- The maintenance commands that change records.

struct changeCase {
  // Shown by SCOPED_TRACE with any failure, since all the rows run inside one test and the test's
  // own name does not tell them apart.
  const char *name;
  // Records put in place before the operation.
  std::function<void(kelBaxStoreChange &)> before;
  // The operation's code; one that reports an outcome other than the row's answers 1 instead of 0.
  std::function<kelBaxErrorType(const kelBaxConfigurationOptionsType &)> operation;
  kelBaxErrorType expected;
  // What the operation must have done to the records it found (nothing when empty); after is what
  // the store holds, for the fields that only the operation knows (a fresh temporary password).
  std::function<void(storeRecords &expected, const storeRecords &after)> changes;
  // Who must have been mailed ("" for nobody).
  const char *mailedTo;
};

// Ids follow the seed: ana.silva is 1, bruno.costa 2 and carla.dias 3. The callers stand for three
// levels of rights: root.admin has profile 1, ana.silva profile 2, and the two others profile 3.
// Lambdas that take auto are converted to the std::function of the row.
const changeCase changeCases[] = {
    {"lockByTheAdministrator",
     {},
     [](const auto &configuration) { return KelBaxLockUser(&configuration, "root.admin", "bruno.costa"); },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &) {
       expected.locked.push_back({2, now, 0});
     },
     "bruno@example.org"},
    {"lockWithoutRights",
     {},
     [](const auto &configuration) { return KelBaxLockUser(&configuration, "bruno.costa", "carla.dias"); },
     kelBaxPermissionDenied,
     {},
     ""},
    {"lockOfTheAdministrator",
     {},
     [](const auto &configuration) { return KelBaxLockUser(&configuration, "root.admin", "root.admin"); },
     kelBaxPermissionDenied,
     {},
     ""},
    {"lockOfALockedAccount",
     [](kelBaxStoreChange &change) {
       // The lock is 50 seconds old and the row names no changes, so a second lock must not renew
       // its time.
       ASSERT_EQ(change.putLockedUser({2, now - 50, 0}), kelBaxOk);
     },
     [](const auto &configuration) { return KelBaxLockUser(&configuration, "ana.silva", "bruno.costa"); },
     kelBaxAccountAlreadyLocked,
     {},
     ""},
    {"lockOfAnUnknownAccount",
     {},
     [](const auto &configuration) { return KelBaxLockUser(&configuration, "root.admin", "nobody.here"); },
     kelBaxUserNotFound,
     {},
     ""},
    {"unlockByACallerWithRights",
     [](kelBaxStoreChange &change) {
       // Carla's lock is a bystander: it must still be there after bruno's is removed, so an
       // unlock that clears more than its own account is caught.
       ASSERT_EQ(change.putLockedUser({3, now - 70, 0}), kelBaxOk);
       ASSERT_EQ(change.putLockedUser({2, now - 50, now - 20}), kelBaxOk);
     },
     [](const auto &configuration) {
       // The outcome starts with a value that the row does not accept, so an operation that
       // answers kelBaxOk without setting it is caught too.
       kelBaxUnlockOutcomeType outcome = kelBaxUnlockingRequested;
       const kelBaxErrorType code = KelBaxUnlockUser(&configuration, "ana.silva", "bruno.costa", &outcome);
       // Success with the wrong outcome is turned into an error code. It then differs from the
       // row's kelBaxOk, and the shared comparison in the test fails without needing a field for
       // the outcome.
       return code == kelBaxOk && outcome != kelBaxAccountUnlocked ? kelBaxNullPointer : code;
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &) {
       std::erase_if(expected.locked, [](const kelBaxLockedUserDataType &lock) { return lock.userId == 2; });
     },
     "bruno@example.org"},
    {"unlockingAskedByTheOwnerKeepsTheFirstAsking",
     [](kelBaxStoreChange &change) {
       // The owner has already asked, at now - 20, and asks again at now. With no changes named,
       // the record must keep the first time.
       ASSERT_EQ(change.putLockedUser({2, now - 50, now - 20}), kelBaxOk);
     },
     [](const auto &configuration) {
       kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
       const kelBaxErrorType code = KelBaxUnlockUser(&configuration, "bruno.costa", "bruno.costa", &outcome);
       return code == kelBaxOk && outcome != kelBaxUnlockingRequested ? kelBaxNullPointer : code;
     },
     kelBaxOk,
     {},
     ""},
    {"unlockingAskedByTheOwner",
     [](kelBaxStoreChange &change) {
       // Here the request time is still 0, so the asking must fill it in with now and leave the
       // time of the lock alone.
       ASSERT_EQ(change.putLockedUser({2, now - 50, 0}), kelBaxOk);
     },
     [](const auto &configuration) {
       kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
       return KelBaxUnlockUser(&configuration, "bruno.costa", "bruno.costa", &outcome);
     },
     kelBaxOk, [](storeRecords &expected, const storeRecords &) { expected.locked.back().unlockRequestTime = now; },
     ""},
    {"unlockOfAnAccountNotLocked",
     {},
     [](const auto &configuration) {
       kelBaxUnlockOutcomeType outcome;
       return KelBaxUnlockUser(&configuration, "root.admin", "bruno.costa", &outcome);
     },
     kelBaxAccountNotLocked,
     {},
     ""},
    {"resetOfAPassword",
     {},
     [](const auto &configuration) {
       kelBaxResetOutcomeType outcome = kelBaxInvitationSentAgain;
       const kelBaxErrorType code = KelBaxResetUserPassword(&configuration, "ana.silva", "carla.dias", &outcome);
       return code == kelBaxOk && outcome != kelBaxPasswordReset ? kelBaxNullPointer : code;
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &after) {
       const std::string old = expected.user("carla.dias").password;
       // Carla is found by position, the fourth account in store order, because user() is not
       // const and after is. If accounts were missing, at() would throw instead of reading past
       // the end.
       const std::string fresh = after.users.at(3).password;
       EXPECT_NE(fresh, old);
       EXPECT_EQ(fresh.rfind("$6$", 0), 0u) << fresh;
       // The new encoding cannot be known beforehand. It is checked for being new and for the
       // SHA-512 crypt prefix, then copied into the expected records, so that the full comparison
       // still covers everything else.
       expected.user("carla.dias").password = fresh;
     },
     "carla@example.org"},
    {"resetOfAnAccountAwaitingAcceptanceRenewsItsInvitation",
     [](kelBaxStoreChange &change) {
       // No password is set: the account has an invitation instead. The addition writes the new id
       // into the record, and the invitation below relies on it. After the four seed accounts that
       // id is 4.
       kelBaxUserDataType invited;
       invited.nickname = "dora.lima";
       invited.profile = 3;
       invited.name = "Dora Lima";
       invited.email = "dora@example.org";
       ASSERT_EQ(change.addUser(&invited), kelBaxOk);
       // The invitation ran out five seconds ago, so the reset has to renew one that has expired,
       // not merely one still in force.
       ASSERT_EQ(change.putInvitation({invited.userId, "$6$x$temporary", now - 5}), kelBaxOk);
     },
     [](const auto &configuration) {
       kelBaxResetOutcomeType outcome = kelBaxPasswordReset;
       const kelBaxErrorType code = KelBaxResetUserPassword(&configuration, "root.admin", "dora.lima", &outcome);
       return code == kelBaxOk && outcome != kelBaxInvitationSentAgain ? kelBaxNullPointer : code;
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &after) {
       // The element is read only after the size is known to be one. A fatal failure here leaves
       // the lambda alone, and the test goes on to its comparison.
       ASSERT_EQ(after.invitations.size(), 1u);
       EXPECT_NE(after.invitations[0].temporaryPassword, "$6$x$temporary");
       // The renewed invitation lasts 72 hours, 259,200 seconds from the fixed now. The temporary
       // password is taken from the store because it is made afresh, while the account itself must
       // be unchanged.
       expected.invitations[0] = {4, after.invitations[0].temporaryPassword, now + 72 * 3600};
     },
     "dora@example.org"},
    {"resetWithoutRights",
     {},
     [](const auto &configuration) { return KelBaxResetUserPassword(&configuration, "bruno.costa", "carla.dias"); },
     kelBaxPermissionDenied,
     {},
     ""},
    {"nameChangedByItsOwner",
     {},
     [](const auto &configuration) {
       return KelBaxChangeUserName(&configuration, "bruno.costa", "bruno.costa", "Bruno Souza Costa",
                                   "Bruno Souza Costa");
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &) { expected.user("bruno.costa").name = "Bruno Souza Costa"; },
     ""},
    {"nameAndConfirmationDiffer",
     {},
     [](const auto &configuration) {
       // The two names differ in one letter, Souza against Souza with Kosta for Costa, and the
       // caller has the right to the change, so the mismatch alone explains the refusal.
       return KelBaxChangeUserName(&configuration, "bruno.costa", "bruno.costa", "Bruno Souza Costa",
                                   "Bruno Souza Kosta");
     },
     kelBaxUserNamesDontMatch,
     {},
     ""},
    {"nameOfAnotherAccountWithoutRights",
     {},
     [](const auto &configuration) {
       // Caller and owner both have profile 3: an equal profile gives no right over another's
       // account.
       return KelBaxChangeUserName(&configuration, "carla.dias", "bruno.costa", "Bruno Souza Costa",
                                   "Bruno Souza Costa");
     },
     kelBaxPermissionDenied,
     {},
     ""},
    {"emailChangeAsked",
     {},
     [](const auto &configuration) {
       return KelBaxChangeUserEmail(&configuration, "bruno.costa", "bruno.costa", "bruno@example.net",
                                    "bruno@example.net");
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &after) {
       ASSERT_EQ(after.emailChanges.size(), 1u);
       // Only a pending change is expected. The account keeps its old address, although the
       // message goes to the new one. The key's encoding is taken from the store, and the expiry
       // is 259,200 seconds after now.
       expected.emailChanges.push_back({2, "bruno@example.net", after.emailChanges[0].keyEncoding, now + 72 * 3600});
       EXPECT_EQ(after.emailChanges[0].keyEncoding.rfind("$6$", 0), 0u);
     },
     "bruno@example.net"},
    {"emailChangeToATakenAddress",
     {},
     [](const auto &configuration) {
       // The administrator is the caller, so that rights play no part and the address already held
       // by carla.dias is what stops the change.
       return KelBaxChangeUserEmail(&configuration, "root.admin", "bruno.costa", "carla@example.org",
                                    "carla@example.org");
     },
     kelBaxEmailAlreadyExists,
     {},
     ""},
    {"emailChangeConfirmedWithItsKey",
     [](kelBaxStoreChange &change) {
       ASSERT_EQ(change.putEmailChange({2, "bruno@example.net", knownKeyEncoding(), now + 60}), kelBaxOk);
     },
     [](const auto &configuration) {
       return KelBaxConfirmEmailChange(&configuration, "bruno.costa", "bruno.costa", knownKey);
     },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &) {
       // Confirming does two things that must come together: the account takes the new address,
       // and the pending change is gone.
       expected.user("bruno.costa").email = "bruno@example.net";
       expected.emailChanges.clear();
     },
     ""},
    {"emailChangeWithAWrongKeyIsAFailedLogin",
     [](kelBaxStoreChange &change) {
       ASSERT_EQ(change.putEmailChange({2, "bruno@example.net", knownKeyEncoding(), now + 60}), kelBaxOk);
     },
     [](const auto &configuration) {
       // The key differs from the known one in its last letter alone, G for F, so a comparison
       // that stopped short of the end would accept it.
       return KelBaxConfirmEmailChange(&configuration, "bruno.costa", "bruno.costa",
                                       "abcdefghijklmnopqrstuvwxyzABCDEG");
     },
     kelBaxInvalidKey,
     [](storeRecords &expected, const storeRecords &) {
       // The wrong key is counted against the same source as a wrong password would be. The
       // pending change must stay, since it is not removed from the expected records.
       expected.failedLogins.push_back({"uid-4242", now});
     },
     ""},
    {"emailChangeConfirmedTooLate",
     [](kelBaxStoreChange &change) {
       // The key is right but ran out one second ago. The row names no changes, so the expired
       // record must stay in the store and the address must not change.
       ASSERT_EQ(change.putEmailChange({2, "bruno@example.net", knownKeyEncoding(), now - 1}), kelBaxOk);
     },
     [](const auto &configuration) {
       return KelBaxConfirmEmailChange(&configuration, "bruno.costa", "bruno.costa", knownKey);
     },
     kelBaxKeyExpired,
     {},
     ""},
    {"emailChangeConfirmedWhenNoneIsPending",
     {},
     [](const auto &configuration) {
       return KelBaxConfirmEmailChange(&configuration, "bruno.costa", "bruno.costa", knownKey);
     },
     kelBaxNoPendingEmailChange,
     {},
     ""},
    {"profileChangedByTheAdministrator",
     {},
     [](const auto &configuration) { return KelBaxChangeUserProfile(&configuration, "root.admin", "bruno.costa", 2); },
     kelBaxOk,
     [](storeRecords &expected, const storeRecords &) { expected.user("bruno.costa").profile = 2; },
     ""},
    {"profileAboveTheCallersOwn",
     {},
     [](const auto &configuration) { return KelBaxChangeUserProfile(&configuration, "ana.silva", "bruno.costa", 1); },
     kelBaxInvalidProfile,
     {},
     ""},
    {"profileWithoutRights",
     {},
     [](const auto &configuration) { return KelBaxChangeUserProfile(&configuration, "bruno.costa", "carla.dias", 5); },
     kelBaxPermissionDenied,
     {},
     ""},
};

// The rows supply the difference between two snapshots, and everything they do not mention must be
// equal. A new command needs a row that names all the records it touches, or the comparison fails.
TEST_P(operationsOnEveryStore, eachMaintenanceCommandLeavesExactlyItsRecords) {
  for (const changeCase &testCase : changeCases) {
    SCOPED_TRACE(testCase.name);
    TearDown();
    SetUp();
    if (HasFatalFailure())
      return;
    if (testCase.before)
      stage(testCase.before);
    storeRecords expected = records();
    // The catcher serves the whole program and keeps the messages of earlier rows and tests,
    // several of them to the same addresses. The count before the operation is what makes one new
    // message recognisable.
    const std::size_t mailedBefore = *testCase.mailedTo != '\0' ? mailsTo(testCase.mailedTo) : 0;
    EXPECT_EQ(testCase.operation(configuration), testCase.expected);
    // One snapshot serves both the row's changes and the comparison, so a value that the row
    // copies from it is the very value compared.
    const storeRecords after = records();
    if (testCase.changes)
      testCase.changes(expected, after);
    expectSameRecords(after, expected);
    if (*testCase.mailedTo != '\0') {
      EXPECT_EQ(mailsTo(testCase.mailedTo), mailedBefore + 1);
    }
  }
}

// A password that a reset mailed logs in, and the old one no longer does: on every store the
// encoding staged is the one checked.
TEST_P(operationsOnEveryStore, aResetPasswordLogsInAndTheOldOneDoesNot) {
  // Messages of earlier tests are still in the catcher, so the new one is known by the count
  // growing by one.
  const std::size_t before = mail->catcher->messages().size();
  ASSERT_EQ(KelBaxResetUserPassword(&configuration, "root.admin", "carla.dias"), kelBaxOk);
  const std::vector<KelBaxCaughtMail> caught = mail->catcher->messages();
  ASSERT_EQ(caught.size(), before + 1);
  const std::string &body = caught.back().data;
  const std::string marker = "Your temporary password is:";
  std::size_t at = body.find(marker);
  ASSERT_NE(at, std::string::npos) << body;
  at += marker.size();
  // The password stands on a line after the marker, so the line breaks between them are skipped,
  // whether they are written as CR LF or LF.
  while (at < body.size() && (body[at] == '\r' || body[at] == '\n'))
    ++at;
  // Sixteen characters are taken as the password. If the body ended right after the marker, substr
  // would give an empty string, which the next check reports together with the body.
  const std::string temporary = body.substr(at, 16);
  ASSERT_FALSE(temporary.empty()) << body;
  EXPECT_EQ(login("carla.dias", temporary.c_str()), kelBaxOk);
  EXPECT_EQ(login("carla.dias", "Carla.pass1"), kelBaxIncorrectPassword);
}

// ---- The commands that only read: -s, -S, -U.

TEST_P(operationsOnEveryStore, theListingStreamsEveryAccountInStoreOrder) {
  // A gap at id 1: the next addition takes it, and comes in its place.
  stage([](kelBaxStoreChange &change) { ASSERT_EQ(change.removeUser(1), kelBaxOk); });
  stage([](kelBaxStoreChange &change) {
    kelBaxUserDataType account;
    account.nickname = "elisa.reis";
    account.password = "$6$x$y";
    account.profile = 3;
    account.name = "Elisa Reis";
    account.email = "elisa@example.org";
    ASSERT_EQ(change.addUser(&account), kelBaxOk);
    ASSERT_EQ(account.userId, 1u);
  });
  // The visitor also checks the order of the calls: KelBaxBegin has to come before the first
  // account. The texts are copied out of the view, so the list does not depend on how long the
  // view lasts.
  struct collect : kelBaxUserVisitor {
    std::vector<std::string> seen;
    bool begun = false;
    void KelBaxBegin() override { begun = true; }
    void KelBaxVisit(const kelBaxUserLineView &view) override {
      EXPECT_TRUE(begun);
      seen.push_back(std::to_string(view.userId) + ":" + std::string(view.nickname));
    }
  } visitor;
  ASSERT_EQ(KelBaxListUsers(&configuration, visitor), kelBaxOk);
  // Elisa was added last but stands second, in the place of the removed ana.silva: the order is
  // that of the ids, not that of the additions.
  EXPECT_EQ(visitor.seen, (std::vector<std::string>{"0:root.admin", "1:elisa.reis", "2:bruno.costa", "3:carla.dias"}));
}

// A null pattern or a profile of 0 leaves that criterion out. The criteria given must all hold at
// once, and the nicknames are listed in the order in which the store must give them.
struct searchCase {
  const char *name;
  const char *namePattern;
  const char *emailPattern;
  std::uint64_t profile;
  std::vector<std::string> nicknames;
};

// In the row with every criterion, the letter a is in all four names and profile 3 leaves bruno
// and carla; the address then leaves bruno alone. The row without a match still expects kelBaxOk,
// with an empty list.
const searchCase searchCases[] = {
    {"aPieceOfTheNameInAnyCase", "sIlVa", nullptr, 0, {"ana.silva"}},
    {"aPieceOfTheAddress", nullptr, "EXAMPLE.ORG", 0, {"root.admin", "ana.silva", "bruno.costa", "carla.dias"}},
    {"aProfile", nullptr, nullptr, 3, {"bruno.costa", "carla.dias"}},
    {"everyCriterionAtOnce", "a", "bruno", 3, {"bruno.costa"}},
    {"noMatch", "zzz", nullptr, 0, {}},
};

TEST_P(operationsOnEveryStore, theSearchFindsTheSameAccountsInStoreOrder) {
  for (const searchCase &testCase : searchCases) {
    SCOPED_TRACE(testCase.name);
    std::string name = testCase.namePattern != nullptr ? testCase.namePattern : "";
    std::string email = testCase.emailPattern != nullptr ? testCase.emailPattern : "";
    std::vector<kelBaxUserDataType> found;
    // The search takes pointers to strings, so the row's texts are copied into locals, and a null
    // pattern is passed on as a null pointer instead of as an empty string.
    ASSERT_EQ(KelBaxSearchUsers(&configuration, testCase.namePattern != nullptr ? &name : nullptr,
                                testCase.emailPattern != nullptr ? &email : nullptr, testCase.profile, found),
              kelBaxOk);
    std::vector<std::string> nicknames;
    for (const kelBaxUserDataType &account : found)
      nicknames.push_back(account.nickname);
    EXPECT_EQ(nicknames, testCase.nicknames);
  }
}

TEST_P(operationsOnEveryStore, theUnlockingRequestsAreThoseTheCallerMayUnlock) {
  std::vector<kelBaxLockedAccountType> list;
  // With no account locked, the answer is a code of its own, not kelBaxOk with an empty list.
  EXPECT_EQ(KelBaxGetUnlockingRequests(&configuration, "root.admin", list), kelBaxNoUnlockingRequests);
  stage([](kelBaxStoreChange &change) {
    // The locks are staged in the order 3, 1, 2, so that a list in order of insertion would not
    // pass. Carla's has no request, yet she is expected in the list, with 0 as the time.
    ASSERT_EQ(change.putLockedUser({3, now - 70, 0}), kelBaxOk);
    ASSERT_EQ(change.putLockedUser({1, now - 90, now - 30}), kelBaxOk);
    ASSERT_EQ(change.putLockedUser({2, now - 50, now - 20}), kelBaxOk);
  });
  ASSERT_EQ(KelBaxGetUnlockingRequests(&configuration, "root.admin", list), kelBaxOk);
  std::vector<std::string> seen;
  for (const kelBaxLockedAccountType &locked : list)
    seen.push_back(locked.account.nickname + ":" + std::to_string(locked.lockTime) + ":" +
                   std::to_string(locked.unlockRequestTime));
  const std::string lockTimes[] = {std::to_string(now - 90), std::to_string(now - 50), std::to_string(now - 70)};
  EXPECT_EQ(seen, (std::vector<std::string>{"ana.silva:" + lockTimes[0] + ":" + std::to_string(now - 30),
                                            "bruno.costa:" + lockTimes[1] + ":" + std::to_string(now - 20),
                                            "carla.dias:" + lockTimes[2] + ":0"}));
  // A profile 2 sees only the accounts of greater profile numbers than his.
  ASSERT_EQ(KelBaxGetUnlockingRequests(&configuration, "ana.silva", list), kelBaxOk);
  // Ana has profile 2, so she sees bruno and carla, both of profile 3, and not her own lock
  // although she asked for its removal.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].account.nickname, "bruno.costa");
  EXPECT_EQ(KelBaxGetUnlockingRequests(&configuration, "bruno.costa", list), kelBaxPermissionDenied);
}

// ---- Many hosts: two configurations, their own data and cookie directories, one database.

class twoHostsOnOneDatabase : public ::testing::Test {
protected:
  // Host B is prepared as a file store just to get its directories and common options, without a
  // database of its own. It is then pointed at the database made for host A, which has to exist by
  // that time.
  void SetUp() override {
    KelBaxSetClock(fixedClock);
    ASSERT_EQ(prepareStore(storeKind::postgres, hostA_.path().string(), &hostA), kelBaxOk);
    ASSERT_EQ(prepareStore(storeKind::files, hostB_.path().string(), &hostB), kelBaxOk);
    kelBaxTestPostgresServer::instance()->configure(hostB, hostA.postgresDatabase);
  }
  void TearDown() override { KelBaxSetClock(nullptr); }

  kelBaxConfigurationOptionsType hostA;
  kelBaxConfigurationOptionsType hostB;

private:
  // The directories are members, so they exist before SetUp asks for their paths and last until
  // the fixture is destroyed, after the test has ended.
  kelBaxTestTemporaryDirectory hostA_{"kelBaxHostA"};
  kelBaxTestTemporaryDirectory hostB_{"kelBaxHostB"};
};

TEST_F(twoHostsOnOneDatabase, whatOneHostChangesTheOtherSeesAtOnce) {
  {
    kelBaxStoreSession<kelBaxStoreChange> change;
    ASSERT_EQ(KelBaxOpenChange(hostA, &change), kelBaxOk);
    // The first three seed accounts are enough: root.admin, ana.silva and bruno.costa. The change
    // is opened through host A, and the block ends it before host B is used.
    for (std::size_t index = 0; index < 3; ++index) {
      kelBaxUserDataType account = seedRecord(index);
      ASSERT_EQ(change->addUser(&account), kelBaxOk);
    }
    ASSERT_EQ(change->commit(), kelBaxOk);
  }
  kelBaxUserDataType account;
  kelBaxSecret password = secret("Bruno.pass1");
  ASSERT_EQ(KelBaxLogin("bruno.costa", &password, &hostB, &account), kelBaxOk);
  // Locked through one host: the next login through the other meets the lock.
  ASSERT_EQ(KelBaxLockUser(&hostA, "root.admin", "bruno.costa"), kelBaxOk);
  // The secret is filled again before each login, so the test does not depend on what the previous
  // login left in it.
  password = secret("Bruno.pass1");
  EXPECT_EQ(KelBaxLogin("bruno.costa", &password, &hostB, &account), kelBaxAccountLocked);
  // The owner asks through the second host; the first host's administrator sees the request.
  kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
  ASSERT_EQ(KelBaxUnlockUser(&hostB, "bruno.costa", "bruno.costa", &outcome), kelBaxOk);
  EXPECT_EQ(outcome, kelBaxUnlockingRequested);
  std::vector<kelBaxLockedAccountType> list;
  ASSERT_EQ(KelBaxGetUnlockingRequests(&hostA, "root.admin", list), kelBaxOk);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].unlockRequestTime, now);
  // A failed login through one host counts for its source through the other.
  password = secret("Wrong.pass1");
  // This fixture sets no source in SetUp, so the test names one for this attempt. It is cleared
  // right after the login because it outlives the test.
  KelBaxSetLoginSource("ip-192.0.2.7");
  EXPECT_EQ(KelBaxLogin("ana.silva", &password, &hostA, &account), kelBaxIncorrectPassword);
  KelBaxSetLoginSource("");
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(KelBaxOpenSnapshot(hostB, &snapshot), kelBaxOk);
  std::vector<kelBaxFailedLoginDataType> failures;
  ASSERT_EQ(snapshot->failedLogins(&failures), kelBaxOk);
  // One failure in all: neither the login that succeeded nor the one refused for the lock may have
  // left a record.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].source, "ip-192.0.2.7");
}

// 2 x 50 operations at once, half through each host, each changing an account of its own and all of
// them the same table: none is lost, none is answered with anything but success.
TEST_F(twoHostsOnOneDatabase, fiftyChangesThroughEachHostAtOnceLoseNothing) {
  constexpr int each = 50;
  {
    kelBaxStoreSession<kelBaxStoreChange> change;
    ASSERT_EQ(KelBaxOpenChange(hostA, &change), kelBaxOk);
    kelBaxUserDataType administrator;
    administrator.nickname = "root.admin";
    administrator.password = "$6$x$y";
    administrator.profile = 1;
    administrator.name = "Root Admin";
    administrator.email = "root@example.org";
    ASSERT_EQ(change->addUser(&administrator), kelBaxOk);
    // The administrator is added first and takes id 0, so user0 gets id 1 and the account of a
    // given index stands one place further on. The check at the end relies on this.
    for (int index = 0; index < 2 * each; ++index) {
      kelBaxUserDataType account;
      account.nickname = "user" + std::to_string(index);
      account.password = "$6$x$y";
      account.profile = 3;
      account.name = "Old Name";
      account.email = "user" + std::to_string(index) + "@example.org";
      ASSERT_EQ(change->addUser(&account), kelBaxOk);
    }
    ASSERT_EQ(change->commit(), kelBaxOk);
  }
  std::atomic<int> failures{0};
  std::atomic<int> lastFailure{0};
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run; the rest is
  // shared by reference and outlives them. Even indexes go through host A and odd ones through
  // host B, 50 each.
  for (int index = 0; index < 2 * each; ++index)
    threads.emplace_back([&, index] {
      const std::string nickname = "user" + std::to_string(index);
      // Names are letters and blanks: the index spelt in letters, at the end of a third word.
      std::string name = "Nova Nome Dado";
      // Each digit becomes a letter counted from a: 42 gives ec, and the name ends in Dadoec.
      // Different indexes give different names, so a change that reached the wrong account shows.
      for (const char digit : std::to_string(index))
        name += static_cast<char>('a' + (digit - '0'));
      if (const kelBaxErrorType code = KelBaxChangeUserName(index % 2 == 0 ? &hostA : &hostB, "root.admin",
                                                            nickname.c_str(), name.c_str(), name.c_str());
          code != kelBaxOk) {
        ++failures;
        // Keeps one of the failing codes for the message below. Which of them it is depends on how
        // the threads interleave.
        lastFailure = code;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0) << "the last with " << lastFailure.load();
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  ASSERT_EQ(KelBaxOpenSnapshot(hostB, &snapshot), kelBaxOk);
  struct collect : kelBaxUserVisitor {
    std::vector<std::string> names;
    void KelBaxVisit(const kelBaxUserLineView &view) override { names.emplace_back(view.name); }
  } visitor;
  ASSERT_EQ(snapshot->visitUsers(visitor), kelBaxOk);
  // The 100 users and the administrator make 101. The check is fatal because the loop below reads
  // by position.
  ASSERT_EQ(visitor.names.size(), static_cast<std::size_t>(2 * each + 1));
  for (int index = 0; index < 2 * each; ++index) {
    std::string name = "Nova Nome Dado";
    for (const char digit : std::to_string(index))
      name += static_cast<char>('a' + (digit - '0'));
    // The position is the index plus one, as the administrator comes first. A change that was lost
    // would leave Old Name here, even if its operation had answered kelBaxOk.
    EXPECT_EQ(visitor.names[static_cast<std::size_t>(index) + 1], name);
  }
}

} // namespace
