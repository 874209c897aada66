// Registration requests (-n) and the import (-I) on every store: the records a snapshot holds after
// the operation, compared with what it must have left, whatever store keeps them.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxClock.h"
#include "kelBaxImportUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxStore.h"
#include "kelBaxTestPostgresServer.h"
#include "kelBaxTestSmtpCatcher.h"
#include "kelBaxTestTemporaryDirectory.h"

namespace {

// Runs registration and import against a file store and a PostgreSQL store through one fixture
// parameterised by storeKind. SetUp builds an empty store and points mail at a local catcher,
// seed() fills it with accounts and gaps between ids, and records() flattens a snapshot into text.
// The table test edits the reading taken before the operation into the one it expects, then
// compares it with a fresh reading; a refused operation must leave both readings equal. The clock
// stands still at this value, so expiration times can be compared exactly. A further fixture, for
// PostgreSQL alone, races eight threads for one nickname.
constexpr std::uint64_t now = 1'800'000'000;
std::uint64_t fixedClock() { return now; }

// One encoding for every account, made once: SHA-512 crypt costs milliseconds.
const std::string &encoding() {
  // The static is initialised once even when threads arrive together. The lambda returns a value,
  // so its check has to be an EXPECT: an ASSERT compiles only in a function returning void.
  static const std::string made = [] {
    kelBaxSecret password;
    static_cast<void>(password.assign("Some.pass1"));
    std::string encoded;
    EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &encoded), kelBaxOk);
    return encoded;
  }();
  return made;
}

// The seeded account of an id: nicknames are letters only.
std::string nicknameOf(std::uint64_t id) { return std::string("user") + static_cast<char>('a' + id); }
std::string emailOf(std::uint64_t id) { return nicknameOf(id) + "@example.org"; }

enum class storeKind { files, postgres };

// What the tests compare: every record of every kind, as text, in store order.
struct heldRecords {
  std::vector<std::string> users;
  std::vector<std::string> invitations;
  std::vector<std::string> requests;
  std::vector<std::string> locks;
  std::vector<std::string> emailChanges;
  std::vector<std::string> resets;
  bool operator==(const heldRecords &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// heldRecords. A failed comparison then prints six bracketed lists, in the order of the members,
// instead of raw bytes.
void PrintTo(const heldRecords &held, std::ostream *out) {
  for (const auto *kind :
       {&held.users, &held.invitations, &held.requests, &held.locks, &held.emailChanges, &held.resets}) {
    *out << "\n  [";
    for (const std::string &record : *kind)
      *out << " " << record;
    *out << " ]";
  }
}

std::string userText(std::uint64_t id, const std::string &nickname, const std::string &email) {
  return std::to_string(id) + ":" + nickname + ":" + email;
}

// Reads as "3>1:" and the expiration time for user 3 asking friend 1. The table test erases
// requests by the prefix "3>", so the user id has to come first and be closed by ">"; without that
// mark, 3 would also match 30.
std::string requestText(const kelBaxRequestDataType &request) {
  return std::to_string(request.userId) + ">" + std::to_string(request.friendId) + ":" +
         std::to_string(request.expirationTime);
}

class registrationAndImportOnEveryStore : public ::testing::TestWithParam<storeKind> {
protected:
  // One catcher serves the whole suite, both stores included, so its messages pile up from test to
  // test. Tests that count mail therefore compare with a count taken beforehand.
  static void SetUpTestSuite() { catcher_ = std::make_unique<KelBaxTestSmtpCatcher>(); }
  static void TearDownTestSuite() { catcher_.reset(); }

  // Also called by hand from the table test, once per case, so it must give a fresh store each
  // time and not only on a new fixture object.
  void SetUp() override {
    KelBaxSetClock(fixedClock);
    // The other tests of the program have their own catcher: theirs comes back afterwards.
    for (const char *name : {"KEL_BAX_SMTP_RELAY_HOST", "KEL_BAX_SMTP_RELAY_PORT"})
      if (const char *value = std::getenv(name))
        savedRelay_.emplace_back(name, value);
    // Has to follow the saving loop above: set earlier, the catcher's own address would be saved
    // as the value to restore.
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher_->port()).c_str(), 1);

    // Assigning over an earlier directory object destroys it, so a second SetUp on the same
    // fixture leaves the former case's directory behind.
    scratch_ = std::make_unique<kelBaxTestTemporaryDirectory>("kelBaxRegImport");
    const std::string directory = scratch_->path().string();
    // Clears what the previous SetUp of the same fixture put in, such as the database settings of
    // the last case.
    configuration = {};
    configuration.dataDirectory = directory + "/Data/";
    configuration.cookiesDirectory = directory + "/Data/Cookies/";
    configuration.usersDataFilename = "users";
    configuration.invitedUsersDataFilename = "invited.users";
    configuration.requestingUsersDataFilename = "requesting.users";
    configuration.lockedUsersDataFilename = "locked.users";
    configuration.defaultEncodingAlgorithm = kelBaxSha512;
    configuration.projectName = "Projeto";
    // Creates the data directory too, as the parent of the cookies directory. The permissions are
    // then replaced outright, so the result does not depend on the umask of whoever runs the
    // tests.
    std::filesystem::create_directories(configuration.cookiesDirectory);
    std::filesystem::permissions(configuration.dataDirectory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (GetParam() == storeKind::files) {
      const std::string users = configuration.dataDirectory + configuration.usersDataFilename;
      // An empty users file is the starting point of the file store: no accounts, so the first one
      // seeded gets id 0.
      std::ofstream(users).close();
      std::filesystem::permissions(users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::replace);
    } else {
      kelBaxTestPostgresServer &server = *kelBaxTestPostgresServer::instance();
      // The database handed over must hold no accounts, since seed() asserts that ids start at 0.
      server.configure(configuration, server.preparedDatabase());
    }
  }

  void TearDown() override {
    KelBaxSetClock(nullptr);
    // Unset first, then restore: a variable that did not exist before SetUp ends up absent again.
    // Repeated rounds add the same pairs to savedRelay_ again, which is harmless as they carry
    // equal values.
    unsetenv("KEL_BAX_SMTP_RELAY_HOST");
    unsetenv("KEL_BAX_SMTP_RELAY_PORT");
    for (const auto &[name, value] : savedRelay_)
      setenv(name.c_str(), value.c_str(), 1);
  }

  static kelBaxUserDataType account(const std::string &nickname, const std::string &email) {
    kelBaxUserDataType made;
    made.nickname = nickname;
    made.password = encoding();
    made.profile = 3;
    made.name = "Some Body";
    made.email = email;
    return made;
  }

  // The accounts of the ids given (nicknameOf, emailOf), the ids between them left free by removals.
  void seed(const std::vector<std::uint64_t> &ids, const std::function<void(kelBaxStoreChange &)> &more = {}) {
    kelBaxStoreSession<kelBaxStoreChange> change;
    ASSERT_EQ(KelBaxOpenChange(configuration, &change), kelBaxOk);
    const std::uint64_t last = ids.empty() ? 0 : ids.back();
    for (std::uint64_t id = 0; !ids.empty() && id <= last; ++id) {
      kelBaxUserDataType made = account(nicknameOf(id), emailOf(id));
      ASSERT_EQ(change->addUser(&made), kelBaxOk);
      // The store picks the id, not the caller. Adding to an empty store must number accounts 0,
      // 1, 2 and so on, or the gaps made below would fall in the wrong places.
      ASSERT_EQ(made.userId, id);
    }
    ASSERT_EQ(change->commit(), kelBaxOk);
    // The session object lives until the end of the function, so it is closed by hand before the
    // second change opens.
    change->close();
    // The gaps, and whatever is left under ids, in a change of their own: a change's removal is of
    // what the store held when it opened.
    kelBaxStoreSession<kelBaxStoreChange> next;
    ASSERT_EQ(KelBaxOpenChange(configuration, &next), kelBaxOk);
    // With no ids at all, last is 0 and this still removes id 0, which holds no account; the store
    // is expected to answer kelBaxOk to that.
    for (std::uint64_t id = 0; id <= last; ++id)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ASSERT_EQ(next->removeUser(id), kelBaxOk);
      }
    // Runs after the removals and before the commit, so records placed under a freed id are not
    // swept away by the removal of its account.
    if (more)
      more(*next);
    ASSERT_EQ(next->commit(), kelBaxOk);
  }

  heldRecords records() {
    heldRecords held;
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    EXPECT_EQ(KelBaxOpenSnapshot(configuration, &snapshot), kelBaxOk);
    // A failed opening has already been reported by the EXPECT; returning the empty value avoids
    // calling through a null pointer.
    if (snapshot.opened == nullptr)
      return held;
    // A local class cannot capture the variables around it, so the target vector is passed through
    // a pointer, which must be set before the visit. The view's nickname and email are copied into
    // strings during the call.
    struct collect : kelBaxUserVisitor {
      std::vector<std::string> *users = nullptr;
      void KelBaxVisit(const kelBaxUserLineView &view) override {
        users->push_back(userText(view.userId, std::string(view.nickname), std::string(view.email)));
      }
    } visitor;
    visitor.users = &held.users;
    EXPECT_EQ(snapshot->visitUsers(visitor), kelBaxOk);
    std::vector<kelBaxInvitationDataType> invitations;
    std::vector<kelBaxRequestDataType> requests;
    std::vector<kelBaxLockedUserDataType> locks;
    std::vector<kelBaxEmailChangeDataType> emailChanges;
    std::vector<kelBaxPasswordResetDataType> resets;
    EXPECT_EQ(snapshot->invitations(&invitations), kelBaxOk);
    EXPECT_EQ(snapshot->requests(&requests), kelBaxOk);
    EXPECT_EQ(snapshot->lockedUsers(&locks), kelBaxOk);
    EXPECT_EQ(snapshot->emailChanges(&emailChanges), kelBaxOk);
    EXPECT_EQ(snapshot->passwordResets(&resets), kelBaxOk);
    for (const auto &record : invitations)
      held.invitations.push_back(std::to_string(record.userId));
    for (const auto &record : requests)
      held.requests.push_back(requestText(record));
    for (const auto &record : locks)
      held.locks.push_back(std::to_string(record.userId));
    for (const auto &record : emailChanges)
      held.emailChanges.push_back(std::to_string(record.userId) + ":" + record.newEmail);
    for (const auto &record : resets)
      held.resets.push_back(std::to_string(record.userId));
    return held;
  }

  // Counts recipients, not messages, with an exact comparison of the address. The total covers
  // everything caught since the suite began.
  static std::size_t mailsTo(const std::string &address) {
    std::size_t count = 0;
    for (const KelBaxCaughtMail &caught : catcher_->messages())
      for (const std::string &recipient : caught.rcptTos)
        count += recipient == address ? 1u : 0u;
    return count;
  }

  // Sends a newcomer whose confirmation fields match, so that the outcome depends on the nickname,
  // the addresses and the store. The id is read back from the structure the operation filled in;
  // it has meaning only when the answer is kelBaxOk.
  kelBaxErrorType requestRegistration(const std::string &nickname, const std::string &email, const char *friendEmail,
                                      std::uint64_t *id = nullptr) {
    kelBaxUserDataType newcomer = account(nickname, email);
    newcomer.passwordConfirmation = newcomer.password;
    newcomer.nameConfirmation = newcomer.name;
    newcomer.emailConfirmation = newcomer.email;
    newcomer.profile = 4;
    const kelBaxErrorType code = KelBaxRequestRegistration(&configuration, friendEmail, &newcomer);
    if (id != nullptr)
      *id = newcomer.userId;
    return code;
  }

  kelBaxConfigurationOptionsType configuration;

private:
  static std::unique_ptr<KelBaxTestSmtpCatcher> catcher_;
  std::unique_ptr<kelBaxTestTemporaryDirectory> scratch_;
  std::vector<std::pair<std::string, std::string>> savedRelay_;
};

std::unique_ptr<KelBaxTestSmtpCatcher> registrationAndImportOnEveryStore::catcher_;

// Becomes the suffix of the test names, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
std::string storeName(const ::testing::TestParamInfo<storeKind> &param) {
  return param.param == storeKind::files ? "files" : "postgres";
}

INSTANTIATE_TEST_SUITE_P(stores, registrationAndImportOnEveryStore,
                         ::testing::Values(storeKind::files, storeKind::postgres), storeName);

// Every record a store can hold under an id.
void leaveRecordsUnder(kelBaxStoreChange &change, std::uint64_t id) {
  ASSERT_EQ(change.putInvitation({id, encoding(), now + 10}), kelBaxOk);
  ASSERT_EQ(change.putRequest({id, 0, encoding(), now + 10}), kelBaxOk);
  ASSERT_EQ(change.putLockedUser({id, now - 10, 0}), kelBaxOk);
  ASSERT_EQ(change.putEmailChange({id, "old@example.org", encoding(), now + 10}), kelBaxOk);
  ASSERT_EQ(change.putPasswordReset(
                {id, KelBaxPasswordResetDigest("key"), KelBaxPasswordResetDigest("password"), now - 10, now + 3590}),
            kelBaxOk);
}

// One row of the table: the store before, the request, and the outcome. For a refusal, newId,
// friendId and placedBefore are not looked at.
struct registrationCase {
  const char *name;
  std::vector<std::uint64_t> ids;
  std::function<void(kelBaxStoreChange &)> before;
  const char *nickname;
  std::string email;
  std::string friendEmail;
  // The friend's id when the request lands.
  std::uint64_t friendId;
  kelBaxErrorType expected;
  // The newcomer's id and the account it goes before (none: at the end) when it lands.
  std::uint64_t newId;
  std::optional<std::uint64_t> placedBefore;
  // The code where the store holds each address once, when it differs.
  std::optional<kelBaxErrorType> onPostgres;
};

const registrationCase registrationCases[] = {
    {"oneAfterTheLast", {0, 1, 2}, {}, "novo", "novo@example.org", emailOf(1), 1, kelBaxOk, 3, {}, {}},
    {"highestOfTheFirstGap", {0, 1, 4, 7}, {}, "novo", "novo@example.org", emailOf(4), 4, kelBaxOk, 3, 4, {}},
    {"gapOfOne", {0, 2, 3, 5}, {}, "novo", "novo@example.org", emailOf(0), 0, kelBaxOk, 1, 2, {}},
    {"whatTheFreeIdHeldGoes",
     {0, 1, 4},
     [](kelBaxStoreChange &change) {
       // Both free ids hold records, but the newcomer takes 3. Those under 3 must go and those
       // under 2 must stay, which shows that the cleaning touches no other id.
       leaveRecordsUnder(change, 3);
       leaveRecordsUnder(change, 2);
     },
     "novo",
     "novo@example.org",
     emailOf(1),
     1,
     kelBaxOk,
     3,
     4,
     {}},
    {"nicknameTaken", {0, 1}, {}, "userb", "novo@example.org", emailOf(0), 0, kelBaxNicknameAlreadyExists, 0, {}, {}},
    {"nicknameTakenBeforeUnknownFriend",
     {0, 1},
     {},
     "userb",
     "novo@example.org",
     "x@example.org",
     0,
     kelBaxNicknameAlreadyExists,
     0,
     {},
     {}},
    {"unknownFriend", {0, 1}, {}, "novo", "novo@example.org", "Userb@example.org", 0, kelBaxUserNotFound, 0, {}, {}},
    {"noAccounts", {}, {}, "novo", "novo@example.org", emailOf(1), 0, kelBaxSystemNotConfigured, 0, {}, {}},
    {"addressOfAnotherAccount",
     {0, 1},
     {},
     "novo",
     emailOf(0),
     emailOf(1),
     1,
     kelBaxOk,
     2,
     {},
     kelBaxEmailAlreadyExists},
};

TEST_P(registrationAndImportOnEveryStore, aRegistrationRequestLeavesItsAccountAndRequestOrNothing) {
  for (const registrationCase &testCase : registrationCases) {
    SCOPED_TRACE(testCase.name);
    // The fixture has already run SetUp once, so each case undoes it first. Two SetUps in a row
    // would save the catcher's address as the relay to restore, and the variables would never get
    // their former values back.
    TearDown();
    SetUp();
    seed(testCase.ids, testCase.before);
    if (HasFatalFailure())
      return;
    // Taken after seeding, so it includes leftovers under free ids; the branch below turns it into
    // the expected state.
    heldRecords expected = records();
    const kelBaxErrorType answer =
        GetParam() == storeKind::postgres && testCase.onPostgres ? *testCase.onPostgres : testCase.expected;
    const std::size_t mailed = mailsTo(testCase.friendEmail);
    std::uint64_t id = 0;
    EXPECT_EQ(requestRegistration(testCase.nickname, testCase.email, testCase.friendEmail.c_str(), &id), answer);
    if (answer == kelBaxOk) {
      EXPECT_EQ(id, testCase.newId);
      const std::string newcomer = userText(testCase.newId, testCase.nickname, testCase.email);
      // Accounts are in id order, so a newcomer filling a gap is inserted before the seeded
      // account named by the case. The default, end(), serves an id after the last.
      auto at = expected.users.end();
      if (testCase.placedBefore)
        at = std::find(
            expected.users.begin(), expected.users.end(),
            userText(*testCase.placedBefore, nicknameOf(*testCase.placedBefore), emailOf(*testCase.placedBefore)));
      expected.users.insert(at, newcomer);
      const std::string newId = std::to_string(testCase.newId);
      for (auto *kind : {&expected.invitations, &expected.locks, &expected.resets})
        std::erase(*kind, newId);
      std::erase_if(expected.emailChanges, [&](const std::string &text) { return text.starts_with(newId + ":"); });
      std::erase_if(expected.requests, [&](const std::string &text) { return text.starts_with(newId + ">"); });
      const std::string friendId = std::to_string(testCase.friendId);
      // The new request comes last, after any left under other ids: with 2>0 still held, the list
      // becomes 2>0, then 3>1. Old requests of the new id were erased just before, or this one
      // would be erased with them.
      expected.requests.push_back(newId + ">" + friendId + ":" +
                                  std::to_string(now + kelBaxRegistrationRequestLifetime));
      EXPECT_EQ(mailsTo(testCase.friendEmail), mailed + 1);
    } else {
      EXPECT_EQ(mailsTo(testCase.friendEmail), mailed);
    }
    // Checks both outcomes. After a refusal expected is still the first reading, so any record
    // written before the refusal would show here.
    EXPECT_EQ(records(), expected);
  }
}

// The mail goes once the store holds the request: a relay that refuses it undoes nothing.
TEST_P(registrationAndImportOnEveryStore, aRefusedMailLeavesTheCommittedRequest) {
  seed({0, 1});
  // Overrides the port from SetUp with one where no relay is expected to listen; TearDown takes
  // the change away. The error is the caller's answer although account 2 and its request to friend
  // 1 are already stored.
  setenv("KEL_BAX_SMTP_RELAY_PORT", "1", 1);
  EXPECT_EQ(requestRegistration("novo", "novo@example.org", emailOf(1).c_str()), kelBaxCouldNotSendEmail);
  const heldRecords after = records();
  ASSERT_EQ(after.users.size(), 3u);
  EXPECT_EQ(after.users[2], userText(2, "novo", "novo@example.org"));
  EXPECT_EQ(after.requests, std::vector<std::string>{"2>1:" + std::to_string(now + kelBaxRegistrationRequestLifetime)});
}

// Requests for one nickname at once, each on its own connection of the database: the first to hold
// the store takes the nickname, every other meets it and answers 49, none a database code. (The file
// store's lock is per process: its own test of this runs processes.)
class registrationRaceOnPostgres : public registrationAndImportOnEveryStore {};
INSTANTIATE_TEST_SUITE_P(stores, registrationRaceOnPostgres, ::testing::Values(storeKind::postgres), storeName);

// Each thread uses its own address, so the nickname is the only thing in conflict; a shared
// address would let kelBaxEmailAlreadyExists appear on this store. Seeding first also means the
// shared password encoding is made before any thread starts.
TEST_P(registrationRaceOnPostgres, simultaneousRequestsForOneNicknameLandOnce) {
  seed({0, 1});
  constexpr int runs = 8;
  std::atomic<int> landed{0};
  std::atomic<int> taken{0};
  std::atomic<int> other{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < runs; ++index)
    threads.emplace_back([&, index] {
      const kelBaxErrorType code =
          requestRegistration("novo", "novo" + std::to_string(index) + "@example.org", emailOf(0).c_str());
      // The conditional picks one of the three atomics itself, not a copy, and the increment
      // applies to that one. Anything but success or a taken nickname lands in other, which must
      // end at 0.
      ++(code == kelBaxOk ? landed : code == kelBaxNicknameAlreadyExists ? taken : other);
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(landed.load(), 1);
  EXPECT_EQ(taken.load(), runs - 1);
  EXPECT_EQ(other.load(), 0);
  // Two seeded accounts and the single winner.
  EXPECT_EQ(records().users.size(), 3u);
}

// The import: each line's account by the lowest free id of the gaps in order, then after the last;
// whatever the ids held goes; a conflict anywhere refuses every line and writes nothing.
TEST_P(registrationAndImportOnEveryStore, anImportFillsTheGapsInOrderAndDropsWhatTheIdsHeld) {
  // Free ids are 1, 3 and 4, with records left under 1 and 4. Four lines use up the gaps and go
  // one past the end: ia gets 1, ib 3, ic 4 and id 6. A registration here would also take 1, but
  // in the gap of 3 and 4 it would take 4 first, where the import takes 3.
  seed({0, 2, 5}, [](kelBaxStoreChange &change) {
    leaveRecordsUnder(change, 1);
    leaveRecordsUnder(change, 4);
  });
  heldRecords expected = records();
  std::string content;
  for (const char *nickname : {"ia", "ib", "ic", "id"})
    content += std::string(nickname) + ":" + encoding() + ":Some Body:" + nickname + "@example.org\n";
  std::vector<kelBaxImportRefusalType> refusals;
  std::size_t imported = 0;
  ASSERT_EQ(KelBaxImportUsers(&configuration, content, 3, &refusals, &imported), kelBaxOk);
  EXPECT_EQ(imported, 4u);
  EXPECT_TRUE(refusals.empty());
  expected.users = {userText(0, nicknameOf(0), emailOf(0)), userText(1, "ia", "ia@example.org"),
                    userText(2, nicknameOf(2), emailOf(2)), userText(3, "ib", "ib@example.org"),
                    userText(4, "ic", "ic@example.org"),    userText(5, nicknameOf(5), emailOf(5)),
                    userText(6, "id", "id@example.org")};
  // The seed left records only under 1 and 4, and both ids are now taken, so nothing of these
  // kinds may remain. Unlike a registration, an import leaves no request behind.
  expected.invitations = expected.locks = expected.resets = expected.requests = expected.emailChanges = {};
  EXPECT_EQ(records(), expected);
}

TEST_P(registrationAndImportOnEveryStore, anImportWithAConflictListsEveryRefusalAndChangesNothing) {
  seed({0, 1});
  const heldRecords before = records();
  // The middle of a valid line, placed between a nickname and an address.
  const std::string line = std::string(":") + encoding() + ":Some Body:";
  // Line 2 takes an address of the store, line 3 a nickname of the store, line 6 the nickname of
  // line 1, line 7 the address of line 5; line 8 has three fields.
  const std::string content = "ia" + line + "ia@example.org\n" + "ib" + line + emailOf(0) + "\n" + nicknameOf(1) +
                              line + "ic@example.org\n\n" + "id" + line + "id@example.org\n" + "ia" + line +
                              "ie@example.org\n" + "if" + line + "id@example.org\n" + "ig:x:y\n";
  std::vector<kelBaxImportRefusalType> refusals;
  // Starts at a value the call could not leave by chance, so the check for 0 proves that a refusal
  // writes the count.
  std::size_t imported = 9;
  ASSERT_EQ(KelBaxImportUsers(&configuration, content, 3, &refusals, &imported), kelBaxImportRefused);
  EXPECT_EQ(imported, 0u);
  std::vector<std::pair<std::size_t, kelBaxErrorType>> listed;
  for (const kelBaxImportRefusalType &refusal : refusals)
    listed.emplace_back(refusal.line, refusal.code);
  // In line order, one entry per refused line. When two lines of the content clash, the later one
  // is listed: 6 and 7 appear, 1 and 5 do not, though they are not imported either.
  const std::vector<std::pair<std::size_t, kelBaxErrorType>> wanted{{2, kelBaxEmailAlreadyExists},
                                                                    {3, kelBaxNicknameAlreadyExists},
                                                                    {6, kelBaxNicknameAlreadyExists},
                                                                    {7, kelBaxEmailAlreadyExists},
                                                                    {8, kelBaxInvalidUserData}};
  EXPECT_EQ(listed, wanted);
  EXPECT_EQ(records(), before);
}

} // namespace
