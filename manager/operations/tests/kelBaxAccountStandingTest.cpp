// What the administration pages offer must be what the operations allow: every action the standing
// allows passes the operation's rights check, and every other one is refused with 44.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxAccountStanding.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxDeleteUser.h"
#include "kelBaxLockUser.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxUnlockUser.h"

using namespace kelBaxOperationsTest;

namespace {

// Compares the rights shown for an account with what the operations really answer. For each of
// three callers, five accounts and seven actions the main test writes a new store, reads the
// standing, asks for the allowed actions and then runs the operation itself. The order of these
// nicknames is the order of the user ids in resetStore, because an account's index here is used as
// its id in the locked-users file. The smaller tests cover the standing's own fields, its failures
// and the rule for creating profiles.
const std::vector<std::string> nicknames = {"root.admin", "paula.dias", "bruno.costa", "carla.lima", "davi.rocha"};

class kelBaxAccountStandingTest : public kelBaxOperationsFixture {
protected:
  // A fresh store: every account with a password but the last, an invitation not yet accepted.
  void resetStore(const std::string &lockedLines) {
    // Written anew for every combination, since a permitted action changes a record or deletes it
    // and would spoil the next comparison.
    writeFile("users", joinLines({userLine(0, "root.admin", "x", 1, "Root Admin", "root@x.org"),
                                  userLine(1, "paula.dias", "x", 2, "Paula Dias", "paula@x.org"),
                                  userLine(2, "bruno.costa", "x", 3, "Bruno Costa", "bruno@x.org"),
                                  userLine(3, "carla.lima", "x", 3, "Carla Lima", "carla@x.org"),
                                  userLine(4, "davi.rocha", "", 5, "Davi Rocha", "davi@x.org")}));
    writeFile("locked.users", lockedLines);
    writeFile("invited.users", "");
  }

  kelBaxAccountStandingType standing(const std::string &caller, const std::string &account) {
    kelBaxAccountStandingType found;
    // A function that returns a value cannot use the ASSERT macros of GoogleTest, so a failure is
    // recorded here and the test goes on.
    EXPECT_EQ(KelBaxGetAccountStanding(&configuration, caller.c_str(), account.c_str(), &found), kelBaxOk);
    return found;
  }
};

TEST_F(kelBaxAccountStandingTest, FindsBothAccountsTheirLocksAndNeverAPasswordEncoding) {
  // Account 2, bruno.costa, was locked at 1700000000 and asked for unlocking 500 seconds later.
  resetStore("2:1700000000:1700000500\n");
  const kelBaxAccountStandingType found = standing("root.admin", "bruno.costa");
  EXPECT_EQ(found.caller.userId, 0u);
  EXPECT_EQ(found.account.userId, 2u);
  EXPECT_EQ(found.account.email, "bruno@x.org");
  EXPECT_TRUE(found.caller.password.empty());
  EXPECT_TRUE(found.account.password.empty());
  EXPECT_FALSE(found.awaitingAcceptance);
  EXPECT_FALSE(found.callerLocked);
  EXPECT_TRUE(found.accountLocked);
  EXPECT_EQ(found.lockTime, 1700000000u);
  EXPECT_EQ(found.unlockRequestTime, 1700000500u);
  EXPECT_TRUE(standing("root.admin", "davi.rocha").awaitingAcceptance);
  // An empty account name asks about the caller alone and still succeeds.
  EXPECT_TRUE(standing("bruno.costa", "").callerLocked);

  // A failed lookup, whether of the account or of the caller, must leave the result as it was, so
  // the nickname stays empty.
  kelBaxAccountStandingType unchanged;
  EXPECT_EQ(KelBaxGetAccountStanding(&configuration, "root.admin", "nobody.here", &unchanged), kelBaxUserNotFound);
  EXPECT_EQ(KelBaxGetAccountStanding(&configuration, "nobody.here", "root.admin", &unchanged), kelBaxUserNotFound);
  EXPECT_TRUE(unchanged.caller.nickname.empty());
}

TEST_F(kelBaxAccountStandingTest, ABadLineBeforeTheAccountsIsTheFilesFault) {
  // The broken line stands between the two accounts, so the search for bruno.costa has to pass it.
  writeFile("users", joinLines({userLine(0, "root.admin", "x", 1, "Root Admin", "root@x.org"), "1:broken",
                                userLine(2, "bruno.costa", "x", 3, "Bruno Costa", "bruno@x.org")}));
  kelBaxAccountStandingType found;
  EXPECT_EQ(KelBaxGetAccountStanding(&configuration, "root.admin", "bruno.costa", &found), kelBaxUserFileCorrupted);
}

TEST_F(kelBaxAccountStandingTest, WhatIsAllowedIsWhatTheOperationsDoNotRefuse) {
  // Resetting a password and changing an address send mail, so a catcher has to be there before
  // the first action runs.
  startMailCatcher();
  enum actionType { lock, unlock, reset, name, email, profile, remove };
  // The callers have profiles 1, 2 and 3, so each account is tried from above, from the same level
  // or from below.
  for (const std::string &caller : {std::string("root.admin"), std::string("paula.dias"), std::string("bruno.costa")})
    for (const std::string &account : nicknames)
      for (const actionType action : {lock, unlock, reset, name, email, profile, remove}) {
        // The unlocking request of one's own account is no administration: a locked caller is refused
        // before any page acts.
        if (action == unlock && caller == account)
          continue;
        const std::size_t accountId =
            static_cast<std::size_t>(std::find(nicknames.begin(), nicknames.end(), account) - nicknames.begin());
        // Unlocking needs a locked account to act on; for paula.dias the line is "1:1700000000:0".
        // The other actions start with nobody locked.
        resetStore(action == unlock ? std::to_string(accountId) + ":1700000000:0\n" : "");
        // Asked before the action runs, because the action may change the very records that the
        // answer rests on.
        const kelBaxAccountActionsType allowed = KelBaxAllowedAccountActions(standing(caller, account));
        const char *by = caller.c_str();
        const char *on = account.c_str();
        kelBaxErrorType result = kelBaxOk;
        bool expected = false;
        switch (action) {
        case lock:
          result = KelBaxLockUser(&configuration, by, on);
          expected = allowed.lock;
          break;
        case unlock: {
          kelBaxUnlockOutcomeType outcome{};
          result = KelBaxUnlockUser(&configuration, by, on, &outcome);
          expected = allowed.unlock;
          break;
        }
        case reset:
          result = KelBaxResetUserPassword(&configuration, by, on);
          expected = allowed.reset;
          break;
        case name:
          // The new name, the new address and profile 6 belong to none of the five accounts, so
          // every permitted change is a real one.
          result = KelBaxChangeUserName(&configuration, by, on, "Outro Nome Qualquer", "Outro Nome Qualquer");
          expected = allowed.changeName;
          break;
        case email:
          result = KelBaxChangeUserEmail(&configuration, by, on, "new@x.org", "new@x.org");
          expected = allowed.changeEmail;
          break;
        case profile:
          result = KelBaxChangeUserProfile(&configuration, by, on, 6);
          expected = allowed.changeProfile;
          break;
        case remove:
          result = KelBaxDeleteUser(&configuration, by, on);
          expected = allowed.remove;
          break;
        }
        // Only the refusal for missing rights is compared. Any other error means that the rights
        // check was passed and counts as allowed.
        EXPECT_EQ(result != kelBaxPermissionDenied, expected)
            << caller << " on " << account << ", action " << action << ": " << result;
      }
}

TEST(kelBaxMayCreateProfileTest, NobodyCreatesAnAccountAboveHisOwnRights) {
  kelBaxUserDataType caller;
  // A lower number means more rights: profile 2 may create 2 and 7 but not 1, and profile 3 may
  // not create 2.
  caller.profile = 2;
  EXPECT_FALSE(KelBaxMayCreateProfile(caller, 1));
  EXPECT_TRUE(KelBaxMayCreateProfile(caller, 2));
  EXPECT_TRUE(KelBaxMayCreateProfile(caller, 7));
  caller.profile = 3;
  EXPECT_FALSE(KelBaxMayCreateProfile(caller, 2));
  EXPECT_TRUE(KelBaxMayCreateProfile(caller, 3));
}

} // namespace
