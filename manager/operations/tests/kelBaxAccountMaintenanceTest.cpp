// Account maintenance against the clock: the times the locked-users file keeps and the exact end
// of an e-mail change's key and of an invitation sent again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxClock.h"
#include "kelBaxConfirmEmailChange.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxLockUser.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxPasswords.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxUnlockUser.h"

using namespace kelBaxOperationsTest;

namespace {

// Pins the time for the account operations and checks to the second what they write. SetUp points
// the store's clock at fixedClock, which returns the shared variable now, so a test moves time by
// assigning to now between two calls. Each test then calls the operations as root.admin (profile
// 1) or bruno.costa (profile 3) and compares whole files, returned outcomes and caught mails with
// numbers worked out from now. The key lifetime suite reuses the same store with three ages.
std::uint64_t now = 0;
std::uint64_t fixedClock() { return now; }

class kelBaxAccountMaintenanceTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // The lock tests below spell this number out in the file lines they expect, so changing it
    // here means changing them too.
    now = 1700000000;
    KelBaxSetClock(fixedClock);
    // Encodings are never checked here: nobody logs in.
    writeFile("users", joinLines({userLine(0, "root.admin", "x", 1, "Root Admin", "root@x.org"),
                                  userLine(1, "bruno.costa", "x", 3, "Bruno Alves Costa", "bruno@x.org")}));
  }
  void TearDown() override {
    KelBaxSetClock(nullptr);
    KelBaxSetClock(nullptr);
    kelBaxOperationsFixture::TearDown();
  }

  // The key of the last mail the catcher got.
  static std::string mailedKey(const KelBaxTestSmtpCatcher &catcher) {
    // Takes the newest mail, and an empty body when none came, so a missing mail ends in an empty
    // key and not in a read past the list.
    const std::vector<KelBaxCaughtMail> mails = catcher.messages();
    const std::string body = mails.empty() ? "" : splitMail(mails.back().data).body;
    const std::size_t start = body.find(" key=");
    if (start == std::string::npos)
      return "";
    // The five skipped characters are " key=". In "x key=AB\n" the match starts at 1 and the
    // newline is at 8, so 8 - 1 - 5 = 2 characters are taken. Without a newline the length is huge
    // and substr stops at the end of the body.
    return body.substr(start + 5, body.find('\n', start) - start - 5);
  }
};

TEST_F(kelBaxAccountMaintenanceTest, LockAndUnlockingRequestKeepTheirTimes) {
  startMailCatcher();
  ASSERT_EQ(KelBaxLockUser(&configuration, "root.admin", "bruno.costa"), kelBaxOk);
  // The fields are the user id, the time of the lock and the time of the unlocking request, 0 as
  // long as nobody has asked.
  EXPECT_EQ(readFile("locked.users"), "1:1700000000:0\n");
  EXPECT_EQ(modeOf("locked.users"), 0600);
  // Starts with the outcome not expected next, so the check below proves that the call set it.
  kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
  now = 1700000100;
  ASSERT_EQ(KelBaxUnlockUser(&configuration, "bruno.costa", "bruno.costa", &outcome), kelBaxOk);
  EXPECT_EQ(outcome, kelBaxUnlockingRequested);
  // A second request 100 seconds later must not move the time of the first: the file still shows
  // 1700000100.
  now = 1700000200;
  ASSERT_EQ(KelBaxUnlockUser(&configuration, "bruno.costa", "bruno.costa", &outcome), kelBaxOk);
  EXPECT_EQ(readFile("locked.users"), "1:1700000000:1700000100\n");
  // The same call by the administrator unlocks at once and takes the account's line out of the
  // file.
  ASSERT_EQ(KelBaxUnlockUser(&configuration, "root.admin", "bruno.costa", &outcome), kelBaxOk);
  EXPECT_EQ(outcome, kelBaxAccountUnlocked);
  EXPECT_EQ(readFile("locked.users"), "");
}

TEST_F(kelBaxAccountMaintenanceTest, AnExpiredInvitationSentAgainHolds72HoursFromNow) {
  const KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  KelBaxSetClock(fixedClock);
  const std::string users = joinLines({userLine(0, "root.admin", "x", 1, "Root Admin", "root@x.org"),
                                       userLine(1, "bruno.costa", "", 3, "Bruno Alves Costa", "bruno@x.org")});
  writeFile("users", users);
  // Expired one second ago, at 1699999999; the empty password in the users file marks the account
  // as still invited.
  writeFile("invited.users", "1:" + encode("Old.temp.pass1") + ":" + std::to_string(now - 1) + "\n");
  kelBaxResetOutcomeType outcome = kelBaxPasswordReset;
  ASSERT_EQ(KelBaxResetUserPassword(&configuration, "root.admin", "bruno.costa", &outcome), kelBaxOk);
  EXPECT_EQ(outcome, kelBaxInvitationSentAgain);

  const std::string line = readFile("invited.users");
  // 72 hours are 259200 seconds, so the new line must end with 1700259200, counted from now and
  // not from the old expiry.
  const std::string expiry = ":" + std::to_string(now + 259200) + "\n";
  ASSERT_TRUE(line.starts_with("1:$6$") && line.ends_with(expiry)) << line;
  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1U);
  const std::string body = splitMail(mails.front().data).body;
  const std::string marker = "Your temp password is ";
  const std::size_t start = body.find(marker);
  ASSERT_NE(start, std::string::npos) << body;
  const kelBaxSecret temporary = secret(body.substr(start + marker.size(), 16).c_str());
  // Cuts the encoding out of the line: two characters of "1:" in front and the twelve of the
  // expiry, its colon and newline included, at the end.
  const std::string encoding = line.substr(2, line.size() - 2 - expiry.size());
  EXPECT_EQ(KelBaxCheckPassword(&temporary, encoding.c_str()), kelBaxOk);
  // Still awaiting acceptance: no password given.
  EXPECT_EQ(readFile("users"), users);
}

class kelBaxKeyLifetimeTest : public kelBaxAccountMaintenanceTest,
                              public ::testing::WithParamInterface<std::pair<std::uint64_t, kelBaxErrorType>> {};

TEST_P(kelBaxKeyLifetimeTest, KeyHoldsForExactly72Hours) {
  const KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxChangeUserEmail(&configuration, "bruno.costa", "bruno.costa", "new@x.org", "new@x.org"), kelBaxOk);
  const std::string key = mailedKey(catcher);
  ASSERT_GE(key.size(), kelBaxEmailChangeKeyLength);
  now += GetParam().first;
  // Read after the request and before the confirmation, so a difference below can come only from
  // the confirmation.
  const std::string users = readFile("users");
  EXPECT_EQ(KelBaxConfirmEmailChange(&configuration, "bruno.costa", "bruno.costa", key.c_str()), GetParam().second);
  EXPECT_EQ(readFile("users") != users, GetParam().second == kelBaxOk);
}

// The last second still counts: at 259200 the key holds, at 259201 it has expired and the users
// file must stay as it was.
INSTANTIATE_TEST_SUITE_P(Ages, kelBaxKeyLifetimeTest,
                         ::testing::Values(std::pair{std::uint64_t{0}, kelBaxOk},
                                           std::pair{std::uint64_t{259200}, kelBaxOk},
                                           std::pair{std::uint64_t{259201}, kelBaxKeyExpired}));

// The maintenance operations look up the caller and the account acted upon and read no further:
// a broken line after both is not theirs to judge, unless the users file is to be rewritten.
TEST_F(kelBaxAccountMaintenanceTest, ReadsNoFurtherThanBothAccountsUnlessItRewritesTheFile) {
  const std::string users = readFile("users") + "\nthis line is broken\n";
  writeFile("users", users);
  startMailCatcher();
  // Both accounts stand before the broken line, so the answer comes from the rights and not from
  // the state of the file.
  EXPECT_EQ(KelBaxLockUser(&configuration, "bruno.costa", "root.admin"), kelBaxPermissionDenied);
  EXPECT_EQ(KelBaxLockUser(&configuration, "root.admin", "bruno.costa"), kelBaxOk);
  EXPECT_EQ(readFile("locked.users"), "1:1700000000:0\n");
  // A new profile means writing every record again, so here the broken line is reached and the
  // file is left untouched.
  EXPECT_EQ(KelBaxChangeUserProfile(&configuration, "root.admin", "bruno.costa", 5), kelBaxUserFileCorrupted);
  EXPECT_EQ(readFile("users"), users);
}

} // namespace
