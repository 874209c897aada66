// The additions (-a, -i, the first account) and the nickname choice on every store: what the store
// holds after them, compared through a snapshot, and the codes of their refusals and races.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxAddUser.h"
#include "kelBaxNicknames.h"
#include "kelBaxTestScriptedRelay.h"

#include "kelBaxEveryStoreFixture.h"

namespace {

using namespace kelBaxEveryStoreTest;

class additionsOnEveryStore : public operationsOnEveryStore {
protected:
  // The account as the front end makes it: its nickname chosen from its name, the choice's plan
  // handed to the addition.
  static kelBaxUserDataType newcomer(const char *name, const char *email, std::uint64_t profile,
                                     const std::string &password) {
    kelBaxUserDataType account;
    account.name = name;
    account.email = email;
    account.profile = profile;
    account.password = password;
    return account;
  }

  kelBaxErrorType add(kelBaxUserDataType &account) {
    kelBaxAdditionPlan plan;
    if (const kelBaxErrorType code = KelBaxSelectNicknameForAddition(account.name.c_str(), account.email,
                                                                     &account.nickname, &configuration, &plan);
        code != kelBaxOk)
      return code;
    return KelBaxAddUser(&configuration, &account, &plan);
  }

  std::vector<kelBaxPasswordResetDataType> passwordResets() {
    std::vector<kelBaxPasswordResetDataType> resets;
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    EXPECT_EQ(KelBaxOpenSnapshot(configuration, &snapshot), kelBaxOk);
    if (snapshot.opened != nullptr) {
      EXPECT_EQ(snapshot->passwordResets(&resets), kelBaxOk);
    }
    return resets;
  }

  // A store that has never had an account: the files without their users file, the tables empty.
  void emptyTheStore() {
    if (GetParam() == storeKind::files) {
      std::filesystem::remove(configuration.dataDirectory + configuration.usersDataFilename);
      return;
    }
    stage([](kelBaxStoreChange &change) {
      for (std::uint64_t id = 0; id < std::size(seedAccounts); ++id)
        ASSERT_EQ(change.removeUser(id), kelBaxOk);
    });
  }
};

INSTANTIATE_TEST_SUITE_P(stores, additionsOnEveryStore, ::testing::Values(storeKind::files, storeKind::postgres),
                         storeName);

const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

struct additionCase {
  const char *name;
  // Records put in place before the addition.
  std::function<void(kelBaxStoreChange &)> before;
  const char *fullName;
  const char *email;
  std::uint64_t profile;
  // Empty: an invitation.
  const char *password;
  kelBaxErrorType expected;
  // The nickname and id the new account gets, for an addition that succeeds.
  const char *nickname;
  std::uint64_t userId;
  // What the records must be once the addition is made, from the records before it (and the ones
  // held after it, for what is drawn).
  std::function<void(storeRecords &, const storeRecords &)> after;
};

const additionCase additionCases[] = {
    {"withAPasswordAfterTheLast", nullptr, "Dora Maria Nunes", "dora@example.org", 3, "$6$given$encoding", kelBaxOk,
     "dora.nunes", 4, nullptr},
    {"intoTheFirstGap", [](kelBaxStoreChange &change) { ASSERT_EQ(change.removeUser(1), kelBaxOk); },
     "Dora Maria Nunes", "dora@example.org", 3, "$6$given$encoding", kelBaxOk, "dora.nunes", 1, nullptr},
    {"secondCandidateWhenTheFirstIsTaken", nullptr, "Bruno Maria Alves Costa", "b2@example.org", 3, "$6$given$encoding",
     kelBaxOk, "bruno.alves", 4, nullptr},
    {"invitationWithItsTemporaryPassword", nullptr, "Dora Maria Nunes", "dora@example.org", 3, "", kelBaxOk,
     "dora.nunes", 4,
     [](storeRecords &expected, const storeRecords &held) {
       // The temporary password's encoding is drawn: its form is checked, then it is taken.
       ASSERT_EQ(held.invitations.size(), 1u);
       EXPECT_EQ(held.invitations[0].temporaryPassword.rfind("$6$", 0), 0u);
       expected.invitations.push_back({4, held.invitations[0].temporaryPassword, now + kelBaxInvitationValidity});
     }},
    // Whatever an earlier account of the id left goes with the addition; the others' records stay.
    {"leftoversOfTheIdGo",
     [](kelBaxStoreChange &change) {
       ASSERT_EQ(change.removeUser(1), kelBaxOk);
       ASSERT_EQ(change.putInvitation({1, "$6$old$invitation", now + 60}), kelBaxOk);
       ASSERT_EQ(change.putInvitation({3, "$6$kept$invitation", now + 60}), kelBaxOk);
       ASSERT_EQ(change.putRequest({1, 0, "$6$old$request", now + 60}), kelBaxOk);
       ASSERT_EQ(change.putLockedUser({1, now - 60, 0}), kelBaxOk);
       ASSERT_EQ(change.putLockedUser({2, now - 60, 0}), kelBaxOk);
       ASSERT_EQ(change.putEmailChange({1, "old@example.org", "$6$old$key", now + 60}), kelBaxOk);
       ASSERT_EQ(change.putPasswordReset({1, digestA, digestB, now - 60, now + 60}), kelBaxOk);
       ASSERT_EQ(change.putPasswordReset({2, digestB, digestA, now - 60, now + 60}), kelBaxOk);
     },
     "Dora Maria Nunes", "dora@example.org", 3, "$6$given$encoding", kelBaxOk, "dora.nunes", 1,
     [](storeRecords &expected, const storeRecords &) {
       expected.invitations = {{3, "$6$kept$invitation", now + 60}};
       expected.requests.clear();
       expected.locked = {{2, now - 60, 0}};
       expected.emailChanges.clear();
     }},
    {"nicknameThatBothCandidatesTake",
     [](kelBaxStoreChange &change) {
       kelBaxUserDataType other;
       other.nickname = "bruno.alves";
       other.password = "$6$other$encoding";
       other.profile = 3;
       other.name = "Bruno Alves";
       other.email = "ba@example.org";
       ASSERT_EQ(change.addUser(&other), kelBaxOk);
     },
     "Bruno Alves Costa", "new@example.org", 3, "", kelBaxCannotCreateNickname, nullptr, 0, nullptr},
    {"addressThatAnAccountHas", nullptr, "Dora Maria Nunes", "carla@example.org", 3, "", kelBaxEmailAlreadyExists,
     nullptr, 0, nullptr},
    {"secondAdministrator", nullptr, "Dora Maria Nunes", "dora@example.org", 1, "$6$given$encoding",
     kelBaxUsersFileAlreadyExists, nullptr, 0, nullptr},
};

TEST_P(additionsOnEveryStore, eachAdditionLeavesExactlyItsRecords) {
  for (const additionCase &testCase : additionCases) {
    SCOPED_TRACE(testCase.name);
    SetUp();
    if (testCase.before)
      stage(testCase.before);
    storeRecords expected = records();
    const std::size_t mailed = mailsTo(testCase.email);
    kelBaxUserDataType account = newcomer(testCase.fullName, testCase.email, testCase.profile, testCase.password);
    ASSERT_EQ(add(account), testCase.expected);
    storeRecords after = records();
    if (testCase.expected == kelBaxOk) {
      EXPECT_EQ(account.nickname, testCase.nickname);
      EXPECT_EQ(account.userId, testCase.userId);
      kelBaxUserDataType stored;
      KelBaxCopyStoredUserFields(account, &stored);
      stored.userId = testCase.userId;
      auto place = expected.users.begin();
      while (place != expected.users.end() && place->userId < testCase.userId)
        ++place;
      expected.users.insert(place, stored);
      if (testCase.after)
        testCase.after(expected, after);
    }
    expectSameRecords(after, expected);
    EXPECT_EQ(mailsTo(testCase.email), mailed + (testCase.expected == kelBaxOk && *testCase.password == '\0' ? 1 : 0));
    if (std::string(testCase.name) == "leftoversOfTheIdGo") {
      const std::vector<kelBaxPasswordResetDataType> resets = passwordResets();
      ASSERT_EQ(resets.size(), 1u);
      EXPECT_EQ(resets[0].userId, 2u);
    }
  }
}

// The mailed temporary password is the one whose encoding the invitation holds.
TEST_P(additionsOnEveryStore, theMailedTemporaryPasswordMatchesTheInvitation) {
  const std::size_t before = mail->catcher->messages().size();
  kelBaxUserDataType account = newcomer("Dora Maria Nunes", "dora@example.org", 3, "");
  ASSERT_EQ(add(account), kelBaxOk);
  const std::vector<KelBaxCaughtMail> caught = mail->catcher->messages();
  ASSERT_EQ(caught.size(), before + 1);
  const std::string &data = caught.back().data;
  const std::string marker = "Your temp password is ";
  const std::size_t at = data.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string typed = data.substr(at + marker.size(), kelBaxTemporaryPasswordLength);
  EXPECT_NE(data.find("kelBaxAcceptInvite.cgi?user=dora.nunes"), std::string::npos);
  const storeRecords held = records();
  ASSERT_EQ(held.invitations.size(), 1u);
  const kelBaxSecret temporary = secret(typed.c_str());
  EXPECT_EQ(KelBaxCheckPassword(&temporary, held.invitations[0].temporaryPassword.c_str()), kelBaxOk);
}

// The first account of a new store: only an administrator, id 0, never an invitation.
TEST_P(additionsOnEveryStore, theFirstAccountOfANewStoreIsItsAdministrator) {
  emptyTheStore();
  kelBaxUserDataType user = newcomer("Dora Maria Nunes", "dora@example.org", 3, "$6$given$encoding");
  user.nickname = "dora.nunes";
  EXPECT_EQ(KelBaxAddUser(&configuration, &user), kelBaxInvalidProfile);
  if (GetParam() == storeKind::files)
    EXPECT_FALSE(std::filesystem::exists(configuration.dataDirectory + configuration.usersDataFilename));
  else
    EXPECT_TRUE(records().users.empty());

  const std::size_t mailed = mailsTo("root@example.org");
  kelBaxUserDataType administrator = newcomer("Root Admin", "root@example.org", 1, "");
  administrator.nickname = "root.admin";
  administrator.userId = 7;
  ASSERT_EQ(KelBaxAddUser(&configuration, &administrator), kelBaxOk);
  EXPECT_EQ(administrator.userId, 0u);
  const storeRecords held = records();
  ASSERT_EQ(held.users.size(), 1u);
  EXPECT_EQ(describe(held.users[0]), "0:root.admin::1:Root Admin:root@example.org");
  EXPECT_TRUE(held.invitations.empty());
  EXPECT_EQ(mailsTo("root@example.org"), mailed);
  // Once it has one, the store is no longer new.
  kelBaxUserDataType second = newcomer("Carla Souza Dias", "carla@example.org", 1, "$6$given$encoding");
  second.nickname = "carla.dias";
  EXPECT_EQ(KelBaxAddUser(&configuration, &second), kelBaxUsersFileAlreadyExists);
}

// What the nickname's choice learnt is not trusted once another addition has changed the store: the
// addition then decides as a whole read would.
TEST_P(additionsOnEveryStore, aPlanOfAStoreThatChangedSinceDecidesAsAWholeRead) {
  kelBaxUserDataType late = newcomer("Dora Maria Nunes", "dora@example.org", 3, "$6$given$encoding");
  kelBaxAdditionPlan plan;
  ASSERT_EQ(KelBaxSelectNicknameForAddition(late.name.c_str(), late.email, &late.nickname, &configuration, &plan),
            kelBaxOk);
  ASSERT_EQ(late.nickname, "dora.nunes");
  kelBaxUserDataType first = newcomer("Dora Lima Nunes", "other@example.org", 3, "$6$other$encoding");
  first.nickname = "dora.nunes";
  ASSERT_EQ(KelBaxAddUser(&configuration, &first), kelBaxOk);
  const storeRecords before = records();
  EXPECT_EQ(KelBaxAddUser(&configuration, &late, &plan), kelBaxNicknameAlreadyExists);
  expectSameRecords(records(), before);

  kelBaxUserDataType byAddress = newcomer("Elisa Maria Rocha", "elisa@example.org", 3, "$6$given$encoding");
  kelBaxAdditionPlan second;
  ASSERT_EQ(KelBaxSelectNicknameForAddition(byAddress.name.c_str(), byAddress.email, &byAddress.nickname,
                                            &configuration, &second),
            kelBaxOk);
  kelBaxUserDataType taker = newcomer("Fabio Lima Souza", "elisa@example.org", 3, "$6$other$encoding");
  taker.nickname = "fabio.souza";
  ASSERT_EQ(KelBaxAddUser(&configuration, &taker), kelBaxOk);
  EXPECT_EQ(KelBaxAddUser(&configuration, &byAddress, &second), kelBaxEmailAlreadyExists);
  // The gap the plan saw is taken as well: the new account goes after it.
  kelBaxUserDataType gapped = newcomer("Gabriel Dias Moura", "gabriel@example.org", 3, "$6$given$encoding");
  kelBaxAdditionPlan third;
  stage([](kelBaxStoreChange &change) { ASSERT_EQ(change.removeUser(1), kelBaxOk); });
  ASSERT_EQ(
      KelBaxSelectNicknameForAddition(gapped.name.c_str(), gapped.email, &gapped.nickname, &configuration, &third),
      kelBaxOk);
  kelBaxUserDataType filler = newcomer("Helena Rocha Prado", "helena@example.org", 3, "$6$other$encoding");
  filler.nickname = "helena.prado";
  ASSERT_EQ(KelBaxAddUser(&configuration, &filler), kelBaxOk);
  ASSERT_EQ(filler.userId, 1u);
  ASSERT_EQ(KelBaxAddUser(&configuration, &gapped, &third), kelBaxOk);
  EXPECT_EQ(gapped.userId, 6u);
}

// Additions that race for one nickname or one address: exactly one of each wins, every other one is
// told which of the two it lost (49 before 50), and none of them gets a store's own code.
TEST_P(additionsOnEveryStore, additionsRacingForANicknameOrAnAddressGetTheirOwnCodes) {
  constexpr std::size_t racers = 6;
  std::vector<kelBaxUserDataType> accounts;
  std::vector<kelBaxAdditionPlan> plans(racers);
  for (std::size_t index = 0; index < racers; ++index) {
    // Even racers want the nickname, odd ones the address; each one's plan predates every addition.
    const bool forNickname = index % 2 == 0;
    kelBaxUserDataType account =
        newcomer(forNickname ? "Dora Maria Nunes" : "Elisa Maria Rocha",
                 forNickname ? ("dora" + std::to_string(index) + "@example.org").c_str() : "elisa@example.org", 3,
                 "$6$given$encoding");
    ASSERT_EQ(KelBaxSelectNicknameForAddition(account.name.c_str(), account.email, &account.nickname, &configuration,
                                              &plans[index]),
              kelBaxOk);
    if (!forNickname)
      account.nickname = "elisa.rocha" + std::to_string(index);
    accounts.push_back(account);
  }
  std::vector<kelBaxErrorType> codes(racers, kelBaxOk);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < racers; ++index)
    threads.emplace_back([&, index] {
      while (!go.load())
        std::this_thread::yield();
      codes[index] = KelBaxAddUser(&configuration, &accounts[index], &plans[index]);
    });
  go = true;
  for (std::thread &thread : threads)
    thread.join();
  int nicknameWins = 0, addressWins = 0;
  for (std::size_t index = 0; index < racers; ++index) {
    SCOPED_TRACE(index);
    const bool forNickname = index % 2 == 0;
    if (codes[index] == kelBaxOk)
      ++(forNickname ? nicknameWins : addressWins);
    else
      EXPECT_EQ(codes[index], forNickname ? kelBaxNicknameAlreadyExists : kelBaxEmailAlreadyExists);
  }
  EXPECT_EQ(nicknameWins, 1);
  EXPECT_EQ(addressWins, 1);
  const storeRecords held = records();
  ASSERT_EQ(held.users.size(), std::size(seedAccounts) + 2);
  EXPECT_EQ(held.users[4].userId, 4u);
  EXPECT_EQ(held.users[5].userId, 5u);
}

// The invitation's mail goes out only once its records are committed: a look at the store from the
// relay, while the addition waits for its greeting, finds them. The relay then hangs up: 36, and the
// invitation stays.
TEST_P(additionsOnEveryStore, theInvitationIsMailedOnlyOnceItIsCommitted) {
  bool seen = false;
  kelBaxErrorType looked = kelBaxNullPointer;
  const kelBaxConfigurationOptionsType *store = &configuration;
  {
    ScriptedRelay relay({relayRun([&] {
                           kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
                           kelBaxUserDataType found;
                           looked = KelBaxOpenSnapshot(*store, &snapshot);
                           if (looked == kelBaxOk)
                             looked = snapshot->userByNickname("dora.nunes", &found, &seen);
                         }),
                         relayClose()});
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
    kelBaxUserDataType account = newcomer("Dora Maria Nunes", "dora@example.org", 3, "");
    EXPECT_EQ(add(account), kelBaxCouldNotSendEmail);
    EXPECT_TRUE(relay.wasConnected());
  }
  setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(mail->catcher->port()).c_str(), 1);
  EXPECT_EQ(looked, kelBaxOk);
  EXPECT_TRUE(seen);
  const storeRecords held = records();
  ASSERT_EQ(held.invitations.size(), 1u);
  EXPECT_EQ(held.invitations[0].userId, 4u);
}

} // namespace
