// The operations that moved onto the store interface, run on the PostgreSQL store: what each leaves
// in the tables, read back as records.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxAcceptInvite.h"
#include "kelBaxAccountStanding.h"
#include "kelBaxApproveRegistrationRequest.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxCompletePasswordReset.h"
#include "kelBaxDeleteUser.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxGetPendingRegistrationFriends.h"
#include "kelBaxGetPendingRegistrationRequests.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxGetUsersPage.h"
#include "kelBaxPasswords.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxRejectInvite.h"
#include "kelBaxRequestPasswordReset.h"
#include "kelBaxStore.h"
#include "kelBaxTestPostgresServer.h"
#include "kelBaxTestSmtpCatcher.h"

namespace {

// Only the initializer matters: it runs before main, so the environment is registered before the
// tests start. GoogleTest takes ownership of the object, so nothing here may delete it.
auto *const server = ::testing::AddGlobalTestEnvironment(new kelBaxTestPostgresServer);

kelBaxTestPostgresServer &pg() { return *kelBaxTestPostgresServer::instance(); }

// A helper that returns a value cannot use ASSERT, which needs a void function. A failed encoding
// is therefore only recorded, and the caller goes on with whatever the string holds.
std::string encode(const char *text) {
  kelBaxSecret secret;
  secret.assign(text);
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&secret, kelBaxSha512, &encoding), kelBaxOk);
  return encoding;
}

kelBaxUserDataType account(const std::string &nickname, std::uint64_t profile, std::string password) {
  kelBaxUserDataType record;
  record.nickname = nickname;
  record.password = std::move(password);
  record.profile = profile;
  record.name = "Name of " + nickname;
  record.email = nickname + "@example.org";
  return record;
}

// Keeps the order of the accounts, so a comparison with a literal list checks the sorting too.
std::vector<std::string> nicknames(const std::vector<kelBaxUserDataType> &accounts) {
  std::vector<std::string> names;
  for (const kelBaxUserDataType &each : accounts)
    names.push_back(each.nickname);
  return names;
}

// A store in a database of its own with the administrator (id 0), ana (1) and bruno (2), and a
// catcher for the operations' mail.
class postgresOperationsTest : public ::testing::Test {
protected:
  // The catcher must exist before its port is put in the environment. The accounts are added one
  // change after another, and that order gives the ids 0, 1 and 2 that the tests write as
  // literals; adding one earlier would shift them.
  void SetUp() override {
    pg().configure(configuration_, pg().preparedDatabase());
    configuration_.projectName = "Projeto";
    catcher_ = std::make_unique<KelBaxTestSmtpCatcher>();
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher_->port()).c_str(), 1);
    // The loop takes each record by value because the elements of an initializer list are const,
    // while addUser needs a record it can write to.
    for (kelBaxUserDataType record :
         {account("root.admin", 1, encode("root.secret")), account("ana.silva", 3, encode("ana.secret")),
          account("bruno.costa", 4, encode("bruno.secret"))})
      stage([&](kelBaxStoreChange &change) { return change.addUser(&record); });
  }

  // The environment belongs to the whole process, so the variables are removed lest a later test
  // in it send mail to the port of a catcher that is gone.
  void TearDown() override {
    catcher_.reset();
    unsetenv("KEL_BAX_SMTP_RELAY_HOST");
    unsetenv("KEL_BAX_SMTP_RELAY_PORT");
  }

  // Runs the given stages in one change and commits it. A stage that fails returns before the
  // commit, so none of them stays. ASSERT leaves only this function: the failure is recorded, but
  // the calling test continues.
  template <class Stages> void stage(const Stages &stages) {
    kelBaxStoreSession<kelBaxStoreChange> change;
    ASSERT_EQ(KelBaxOpenChange(configuration_, &change), kelBaxOk);
    ASSERT_EQ(stages(*change), kelBaxOk);
    ASSERT_EQ(change->commit(), kelBaxOk);
  }

  // A newcomer's account (id 3) and its request naming friendNickname's account.
  void request(std::uint64_t friendId) {
    kelBaxUserDataType newcomer = account("carla.dias", 5, encode("carla.secret"));
    stage([&](kelBaxStoreChange &change) {
      // Both stages share one change, so the request is never committed without its account. The
      // account goes first because addUser sets the userId that the request is keyed by, hence the
      // capture by reference.
      if (const kelBaxErrorType code = change.addUser(&newcomer); code != kelBaxOk)
        return code;
      return change.putRequest({newcomer.userId, friendId, newcomer.password, 4102444800});
    });
  }

  // Each call opens a new snapshot, so it sees what was committed up to then. One kept across an
  // operation would go on showing the state before it.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot() {
    kelBaxStoreSession<kelBaxStoreSnapshot> opened;
    EXPECT_EQ(KelBaxOpenSnapshot(configuration_, &opened), kelBaxOk);
    return opened;
  }

  // An absent nickname is not an error: the read still returns kelBaxOk and only the flag tells.
  // The flag starts as false, so a failed read also counts as absent, besides failing the test.
  bool holds(const char *nickname) {
    kelBaxUserDataType found;
    bool there = false;
    EXPECT_EQ(snapshot()->userByNickname(nickname, &found, &there), kelBaxOk);
    return there;
  }

  std::vector<kelBaxRequestDataType> requests() {
    std::vector<kelBaxRequestDataType> list;
    EXPECT_EQ(snapshot()->requests(&list), kelBaxOk);
    return list;
  }

  // Flattens the mails in the order they were caught; a mail to two recipients would give two
  // entries. The tests compare the whole list, so an extra mail fails them as well as a missing
  // one.
  std::vector<std::string> recipients() const {
    std::vector<std::string> to;
    for (const KelBaxCaughtMail &mail : catcher_->messages())
      to.insert(to.end(), mail.rcptTos.begin(), mail.rcptTos.end());
    return to;
  }

  // The store needs its configuration to outlive it; the sessions are locals or temporaries of a
  // test and end before this member does.
  kelBaxConfigurationOptionsType configuration_;
  std::unique_ptr<KelBaxTestSmtpCatcher> catcher_;
};

TEST_F(postgresOperationsTest, thePendingRequestsAreReadFromTheTables) {
  std::vector<kelBaxUserDataType> found;
  // With no request at all the general list answers with a code of its own, whereas the list per
  // user below returns kelBaxOk and an empty vector when nothing names that user.
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(&configuration_, found), kelBaxNoPendingRequests);
  request(2);
  ASSERT_EQ(KelBaxGetPendingRegistrationRequests(&configuration_, found), kelBaxOk);
  EXPECT_EQ(nicknames(found), std::vector<std::string>{"carla.dias"});
  ASSERT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration_, "bruno.costa", found), kelBaxOk);
  EXPECT_EQ(nicknames(found), std::vector<std::string>{"carla.dias"});
  // The vector still holds carla.dias from the call before, so finding it empty also shows that
  // the operation replaces the contents instead of appending.
  ASSERT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration_, "ana.silva", found), kelBaxOk);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration_, "nobody", found), kelBaxUserNotFound);
  std::vector<kelBaxPendingRegistrationType> pending;
  ASSERT_EQ(KelBaxGetPendingRegistrationFriends(&configuration_, pending), kelBaxOk);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].friendNickname, "bruno.costa");
  // The account was stored with an encoded password, so an empty one here means that the operation
  // withholds it.
  EXPECT_TRUE(pending[0].requester.password.empty());
}

TEST_F(postgresOperationsTest, anApprovalTakesTheRequestOnlyADisapprovalTheAccountToo) {
  request(2);
  // The request names bruno.costa (2), so ana.silva cannot answer it. The refusal leaves it in
  // place, as the approval on the next line needs it.
  EXPECT_EQ(KelBaxApproveRegistrationRequest(&configuration_, "ana.silva", "carla.dias"), kelBaxRequestNotFound);
  ASSERT_EQ(KelBaxApproveRegistrationRequest(&configuration_, "bruno.costa", "carla.dias"), kelBaxOk);
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(holds("carla.dias"));

  // The approval used up the request but kept the account, so a second request is put in by hand
  // for the same ids: 3 asks, 2 is the friend.
  stage([](kelBaxStoreChange &change) { return change.putRequest({3, 2, "x", 4102444800}); });
  ASSERT_EQ(KelBaxDisapproveRegistrationRequest(&configuration_, "bruno.costa", "carla.dias"), kelBaxOk);
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(holds("carla.dias"));
  // One mail comes from the approval and one from the disapproval; the refused attempt sent none.
  EXPECT_EQ(recipients(), (std::vector<std::string>{"carla.dias@example.org", "carla.dias@example.org"}));
}

TEST_F(postgresOperationsTest, aDeletionTakesTheAccountItsRecordsAndTheRequestersNamingIt) {
  request(2);
  // Two locks are put in so that the deletion has one to take, that of the deleted account 2, and
  // one to leave, that of account 1.
  stage([](kelBaxStoreChange &change) {
    if (const kelBaxErrorType code = change.putLockedUser({2, 1800000000, 0}); code != kelBaxOk)
      return code;
    return change.putLockedUser({1, 1800000000, 0});
  });
  EXPECT_EQ(KelBaxDeleteUser(&configuration_, "bruno.costa", "ana.silva"), kelBaxPermissionDenied);
  ASSERT_EQ(KelBaxDeleteUser(&configuration_, "root.admin", "bruno.costa"), kelBaxOk);
  EXPECT_FALSE(holds("bruno.costa"));
  EXPECT_FALSE(holds("carla.dias"));
  EXPECT_TRUE(holds("ana.silva"));
  EXPECT_TRUE(requests().empty());
  std::vector<kelBaxLockedUserDataType> locked;
  ASSERT_EQ(snapshot()->lockedUsers(&locked), kelBaxOk);
  ASSERT_EQ(locked.size(), 1U);
  EXPECT_EQ(locked[0].userId, 1U);
  // The deleted account is written to first, then the requester who went with it.
  EXPECT_EQ(recipients(), (std::vector<std::string>{"bruno.costa@example.org", "carla.dias@example.org"}));
}

TEST_F(postgresOperationsTest, anInvitationIsAcceptedOrRejectedInTheTables) {
  kelBaxUserDataType invited[2] = {account("carla.dias", 5, ""), account("davi.lima", 5, "")};
  stage([&](kelBaxStoreChange &change) {
    for (kelBaxUserDataType &each : invited) {
      // The loop works on references, so the ids set by addUser stay in the array for the
      // invitations and for the later calls.
      if (const kelBaxErrorType code = change.addUser(&each); code != kelBaxOk)
        return code;
      if (const kelBaxErrorType code = change.putInvitation({each.userId, encode("Temporary.Pass1"), 4102444800});
          code != kelBaxOk)
        return code;
    }
    return kelBaxOk;
  });
  for (kelBaxUserDataType &each : invited) {
    each.nameConfirmation = each.name;
    each.emailConfirmation = each.email;
  }

  kelBaxSecret typed;
  typed.assign("Wrong.Password1");
  EXPECT_EQ(KelBaxAcceptInvite(&configuration_, &typed, &invited[0]), kelBaxIncorrectPassword);
  std::vector<kelBaxFailedLoginDataType> failures;
  ASSERT_EQ(snapshot()->failedLogins(&failures), kelBaxOk);
  // A refused answer still commits something: the failed attempt is kept as a record.
  EXPECT_EQ(failures.size(), 1U);

  typed.assign("Temporary.Pass1");
  // The password is encoded once and copied to both fields, so the two are equal even if encoding
  // the same text twice gave different strings.
  invited[0].password = invited[0].passwordConfirmation = encode("carla.chose");
  ASSERT_EQ(KelBaxAcceptInvite(&configuration_, &typed, &invited[0]), kelBaxOk);
  kelBaxUserDataType stored;
  bool found = false;
  ASSERT_EQ(snapshot()->userByNickname("carla.dias", &stored, &found), kelBaxOk);
  ASSERT_TRUE(found);
  EXPECT_EQ(stored.password, invited[0].password);

  typed.assign("Temporary.Pass1");
  ASSERT_EQ(KelBaxRejectInvite(&configuration_, &typed, &invited[1]), kelBaxOk);
  EXPECT_FALSE(holds("davi.lima"));
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(snapshot()->invitations(&invitations), kelBaxOk);
  // Both answers use up the invitation: accepting keeps the account, rejecting removes it too.
  EXPECT_TRUE(invitations.empty());
  // An invitation that is gone cannot be answered again.
  typed.assign("Temporary.Pass1");
  EXPECT_EQ(KelBaxAcceptInvite(&configuration_, &typed, &invited[0]), kelBaxInvitationNotFound);
}

// Nicknames are unique in the tables: the rule of the last one met has one account to choose from.
TEST_F(postgresOperationsTest, aPasswordChangeSetsTheOneAccountOfTheNickname) {
  kelBaxSecret newPassword;
  newPassword.assign("novasenha");
  kelBaxUserDataType before;
  bool found = false;
  ASSERT_EQ(snapshot()->userByNickname("ana.silva", &before, &found), kelBaxOk);
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration_, "bruno.costa", "ana.silva", nullptr, &newPassword, &newPassword),
            kelBaxPermissionDenied);
  EXPECT_EQ(KelBaxChangeUserPassword(&configuration_, nullptr, "ana.silva", "wrong", &newPassword, &newPassword),
            kelBaxIncorrectPassword);
  // Without a calling nickname the old password is what admits the change, and it is passed as the
  // stored encoding, not as the typed text.
  ASSERT_EQ(KelBaxChangeUserPassword(&configuration_, nullptr, "ana.silva", before.password.c_str(), &newPassword,
                                     &newPassword),
            kelBaxOk);
  kelBaxUserDataType after;
  ASSERT_EQ(snapshot()->userByNickname("ana.silva", &after, &found), kelBaxOk);
  EXPECT_EQ(KelBaxCheckPassword(&newPassword, after.password.c_str()), kelBaxOk);
  // The same id shows that the account was changed in place and not removed and added anew.
  EXPECT_EQ(after.userId, before.userId);
}

TEST_F(postgresOperationsTest, theStandingAndThePagedListReadTheTables) {
  stage([](kelBaxStoreChange &change) { return change.putLockedUser({2, 1800000000, 1800000100}); });
  kelBaxAccountStandingType standing;
  ASSERT_EQ(KelBaxGetAccountStanding(&configuration_, "root.admin", "bruno.costa", &standing), kelBaxOk);
  EXPECT_EQ(standing.account.userId, 2U);
  EXPECT_TRUE(standing.account.password.empty());
  EXPECT_TRUE(standing.accountLocked);
  EXPECT_EQ(standing.unlockRequestTime, 1800000100U);
  EXPECT_FALSE(standing.callerLocked);
  EXPECT_EQ(KelBaxGetAccountStanding(&configuration_, "root.admin", "nobody", &standing), kelBaxUserNotFound);

  kelBaxUsersPageQueryType query;
  query.order = kelBaxUsersOrderType::kelBaxNicknameOrder;
  query.rows = 2;
  query.first = 1;
  query.alsoFind = "root.admin";
  kelBaxUsersPageType page;
  ASSERT_EQ(KelBaxGetUsersPage(&configuration_, query, page), kelBaxOk);
  // The count covers all accounts, not the page. By nickname the order is ana, bruno, root;
  // starting at 1 with two rows leaves the last two. The account of alsoFind is returned apart
  // from the page.
  EXPECT_EQ(page.selected, 3U);
  EXPECT_EQ(nicknames(page.accounts), (std::vector<std::string>{"bruno.costa", "root.admin"}));
  ASSERT_TRUE(page.found.has_value());
  EXPECT_EQ(page.found->userId, 0U);
  query.order = kelBaxUsersOrderType::kelBaxFileOrder;
  // A start past the end is moved back: with three accounts and two rows a page, 7 becomes 2,
  // where the last page begins. In this order that row is bruno.costa, the last one added.
  query.first = 7;
  ASSERT_EQ(KelBaxGetUsersPage(&configuration_, query, page), kelBaxOk);
  EXPECT_EQ(page.first, 2U);
  EXPECT_EQ(nicknames(page.accounts), std::vector<std::string>{"bruno.costa"});
}

TEST_F(postgresOperationsTest, aResetLinkIsKeptInItsTableAndUsedUpWithTheNewPassword) {
  // The capitals differ from the stored address on purpose: the account is found all the same.
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration_, "Ana.Silva@example.org"), kelBaxOk);
  std::vector<kelBaxPasswordResetDataType> resets;
  ASSERT_EQ(snapshot()->passwordResets(&resets), kelBaxOk);
  ASSERT_EQ(resets.size(), 1U);
  EXPECT_EQ(resets[0].userId, 1U);
  // Asked again at once: no second link, the first one stays.
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration_, "ana.silva@example.org"), kelBaxOk);
  ASSERT_EQ(catcher_->messages().size(), 1U);
  const std::string data = catcher_->messages().back().data;
  const std::string marker = "kelBaxResetPassword.cgi?key=";
  const std::size_t at = data.find(marker);
  // Without this stop a missing marker would make the offset below meaningless, as npos plus the
  // marker's length wraps around.
  ASSERT_NE(at, std::string::npos);
  kelBaxSecret key;
  key.assign(data.substr(at + marker.size(), kelBaxPasswordResetKeyLength));
  // Checking the link does not use it up; the completion below still succeeds with the same key.
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration_, key), kelBaxOk);

  kelBaxSecret chosen;
  chosen.assign("Ana.chose1");
  kelBaxSecret confirmation = chosen;
  std::string nickname;
  ASSERT_EQ(KelBaxCompletePasswordReset(&configuration_, key, chosen, confirmation, &nickname), kelBaxOk);
  EXPECT_EQ(nickname, "ana.silva");
  ASSERT_EQ(snapshot()->passwordResets(&resets), kelBaxOk);
  EXPECT_TRUE(resets.empty());
  kelBaxUserDataType ana;
  bool found = false;
  ASSERT_EQ(snapshot()->userByNickname("ana.silva", &ana, &found), kelBaxOk);
  // The text is set again so that the check does not depend on what the operation left in the
  // secret.
  chosen.assign("Ana.chose1");
  EXPECT_EQ(KelBaxCheckPassword(&chosen, ana.password.c_str()), kelBaxOk);
}

// Tables made before the password resets had their table are refused, as any other version.
TEST_F(postgresOperationsTest, tablesOfVersionOneAreRefused) {
  // SetUp has already opened this database with success, so the refusal shows that the version is
  // looked at again on a later opening.
  pg().sql("UPDATE kelbax_schema SET version = 1", configuration_.postgresDatabase);
  kelBaxStoreSession<kelBaxStoreSnapshot> opened;
  EXPECT_EQ(KelBaxOpenSnapshot(configuration_, &opened), kelBaxDatabaseSchemaMismatch);
}

} // namespace
