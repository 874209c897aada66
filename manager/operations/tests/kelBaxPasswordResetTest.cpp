// The password reset link against the clock and the store: issued only as digests, used once,
// expired after an hour, voided by any change of the password, replaced by a newer one, and the
// requests counted so that neither one mailbox nor the list of addresses can be worked through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxChangeUserPassword.h"
#include "kelBaxClock.h"
#include "kelBaxCompletePasswordReset.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxPasswordResets.h"
#include "kelBaxPasswords.h"
#include "kelBaxRequestPasswordReset.h"

using namespace kelBaxOperationsTest;

namespace {

// Stands in for the time of day: tests move it forward by hand, so hours pass without waiting. It
// is shared by the whole file, which is why SetUp sets it afresh for each test.
std::uint64_t now = 0;
std::uint64_t fixedClock() { return now; }

// Five accounts, of which bruno (1) is the ordinary one the links are made for. Carla (2) is
// invited and has no password in the users file yet, davi (3) awaits approval and elisa (4) is
// locked, so each of these three is barred from signing in for a different reason.
class kelBaxPasswordResetTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // Later than the time in elisa's lock record and earlier than the times in the invitation and
    // the registration request below.
    now = 1700000000;
    KelBaxSetClock(fixedClock);
    // Requests and wrong keys are counted under this name, as the failed-logins file shows later.
    KelBaxSetLoginSource("ip-192.0.2.1");
    // Kept as text because the tests need it twice: to see that the stored password was left
    // alone, and to work out the digest expected in the reset record.
    brunoEncoding = encode("Old.Pass1");
    // Each account's line number equals its id, counted from 0. passwordOf depends on that.
    writeFile("users", joinLines({userLine(0, "root.admin", encode("Admin.Pass1"), 1, "Root Admin", "root@x.org"),
                                  userLine(1, "bruno.costa", brunoEncoding, 3, "Bruno Alves Costa", "bruno@x.org"),
                                  userLine(2, "carla.dias", "", 3, "Carla Dias", "carla@x.org"),
                                  userLine(3, "davi.reis", encode("Davi.Pass1"), 4, "Davi Reis", "davi@x.org"),
                                  userLine(4, "elisa.melo", encode("Elisa.Pass1"), 3, "Elisa Melo", "elisa@x.org")}));
    writeFile("invited.users", "2:" + encode("Temp.Pass1") + ":1800000000\n");
    writeFile("requesting.users", "1800000000:0:3:x\n");
    writeFile("locked.users", "4:1600000000:0\n");
  }
  void TearDown() override {
    // The clock and the source are set through free functions and outlive the fixture object, so
    // both are put back here before the base class drops the mail catcher.
    KelBaxSetClock(nullptr);
    KelBaxSetLoginSource("");
    kelBaxOperationsFixture::TearDown();
  }

  // The key of the link in the last mail the catcher got.
  static std::string mailedKey(const KelBaxTestSmtpCatcher &catcher) {
    // The latest mail counts, which matters where a second link replaces the first. With no mail
    // at all the body stays empty, the marker is not found and the result is "", so a test fails
    // on its own check instead of reading past the list.
    const std::vector<KelBaxCaughtMail> mails = catcher.messages();
    const std::string body = mails.empty() ? "" : splitMail(mails.back().data).body;
    const std::string marker = "CGIs/kelBaxResetPassword.cgi?key=";
    const std::size_t start = body.find(marker);
    if (start == std::string::npos)
      return "";
    // Cuts a fixed number of characters after the first link in the body, so whatever text follows
    // the key is left out.
    return body.substr(start + marker.size(), kelBaxPasswordResetKeyLength);
  }

  // Fills in the form behind the link. The three secrets are made anew on each call, so a test can
  // pass the same text again whatever the operation did with them.
  kelBaxErrorType complete(const std::string &key, const char *password, const char *confirmation,
                           std::string *nickname) {
    kelBaxSecret typedKey = secret(key.c_str());
    kelBaxSecret typedPassword = secret(password);
    kelBaxSecret typedConfirmation = secret(confirmation);
    return KelBaxCompletePasswordReset(&configuration, typedKey, typedPassword, typedConfirmation, nickname);
  }

  // The password field of an account as it stands in the users file, read from the file so that
  // what was really stored is checked.
  std::string passwordOf(std::uint64_t id) const {
    const std::string users = readFile("users");
    std::size_t start = 0;
    // Skips one line end per id: for id 0 the loop does not run and the first line is used, for id
    // 1 the search starts after the first "\n".
    for (std::uint64_t line = 0; line < id; ++line)
      start = users.find('\n', start) + 1;
    // The inner search finds the colon after the id, the outer one the colon after the nickname.
    // In "1:bruno.costa:ENC:3:..." the field therefore starts at ENC and ends before the next
    // colon.
    const std::size_t field = users.find(':', users.find(':', start) + 1) + 1;
    return users.substr(field, users.find(':', field) - field);
  }

  std::string brunoEncoding;
};

TEST_F(kelBaxPasswordResetTest, TheLinkIsMailedAndKeptOnlyAsDigests) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The base address ends in a slash, and the link expected below has just one slash before CGIs.
  configuration.webBaseUrl = "https://example.org/";
  bool answeredBeforeMail = false;
  // The address is typed in another case than the stored one, yet the account is found and the
  // mail goes to the address as stored. The callback looks at the catcher at the moment of the
  // answer; the flag starts false, so it also proves that the callback ran.
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "Bruno@X.org",
                                       [&] { answeredBeforeMail = catcher.messages().empty(); }),
            kelBaxOk);
  EXPECT_TRUE(answeredBeforeMail);
  const std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(mails.size(), 1U);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"bruno@x.org"});
  const mailParts mail = splitMail(mails[0].data);
  EXPECT_EQ(mail.header("Subject"), "Projeto");
  EXPECT_NE(mail.body.find("Hello,\nA new password was asked for your account bruno.costa."), std::string::npos);
  EXPECT_NE(mail.body.find("Ola,\nFoi pedida uma nova senha para a sua conta bruno.costa."), std::string::npos);
  EXPECT_NE(mail.body.find("Hallo,\nFuer Ihr Konto bruno.costa"), std::string::npos);
  const std::string key = mailedKey(catcher);
  // Stops the test here if no proper key was cut out, because the record expected below is
  // computed from it.
  ASSERT_TRUE(KelBaxIsPasswordResetKeyForm(key)) << mail.body;
  EXPECT_NE(mail.body.find("https://example.org/CGIs/kelBaxResetPassword.cgi?key=" + key), std::string::npos);

  // The fields are the account id, the digest of the key, the digest of the password encoding held
  // at the time of the request, the request time and the expiry: 1700000000 + 3600 = 1700003600.
  // The key itself is not in the line.
  EXPECT_EQ(readFile("password-resets.users"), "1:" + KelBaxPasswordResetDigest(key) + ":" +
                                                   KelBaxPasswordResetDigest(brunoEncoding) +
                                                   ":1700000000:1700003600\n");
  // Only the owner may read or write the file.
  EXPECT_EQ(modeOf("password-resets.users"), 0600);
  // The request counted against its source, like a failed login.
  EXPECT_EQ(readFile("failed-logins.users"), "ip-192.0.2.1:1700000000\n");
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(key.c_str())), kelBaxOk);
}

TEST_F(kelBaxPasswordResetTest, AnAddressOfNoAccountThatCouldSignInIsAnsweredAlikeWithoutMail) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // Unknown; invited, not yet accepted; awaiting approval; locked.
  for (const char *email : {"nobody@x.org", "carla@x.org", "davi@x.org", "elisa@x.org"}) {
    bool answered = false;
    // The result and the callback are the same as for bruno, so the caller cannot tell these
    // addresses from one that gets a link.
    EXPECT_EQ(KelBaxRequestPasswordReset(&configuration, email, [&] { answered = true; }), kelBaxOk) << email;
    EXPECT_TRUE(answered) << email;
  }
  EXPECT_TRUE(catcher.messages().empty());
  EXPECT_EQ(readFile("password-resets.users"), "");
  std::vector<kelBaxFailedLoginDataType> failures;
  ASSERT_EQ(KelBaxGetFailedLogins(&failures, &configuration), kelBaxOk);
  // One count per address, although all four requests were answered with kelBaxOk.
  EXPECT_EQ(failures.size(), 4U);
  // Text that is no address at all gets an error of its own; that says nothing about which
  // accounts exist.
  EXPECT_EQ(KelBaxRequestPasswordReset(&configuration, "not an address"), kelBaxInvalidEmail);
}

TEST_F(kelBaxPasswordResetTest, TheLinkSetsThePasswordOnceAndIsRefusedAfterwards) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  const std::string key = mailedKey(catcher);
  std::string nickname;
  // A mistake in the form does not spend the link.
  EXPECT_EQ(complete(key, "New.Pass1", "New.Pass2", &nickname), kelBaxPasswordsDontMatch);
  EXPECT_EQ(complete(key, "short", "short", &nickname), kelBaxInvalidPassword);
  EXPECT_EQ(passwordOf(1), brunoEncoding);
  now += kelBaxPasswordResetValidity; // its last second
  ASSERT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxOk);
  EXPECT_EQ(nickname, "bruno.costa");
  // The new encoding is not known beforehand, so the typed password is checked against what was
  // stored instead of comparing texts.
  const kelBaxSecret typed = secret("New.Pass1");
  EXPECT_EQ(KelBaxCheckPassword(&typed, passwordOf(1).c_str()), kelBaxOk);
  EXPECT_EQ(readFile("password-resets.users"), "");
  const std::string changed = passwordOf(1);

  // The clock still stands at the last valid second, so the refusal comes from the link having
  // been used and not from its age.
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(key.c_str())), kelBaxResetLinkNotValid);
  EXPECT_EQ(complete(key, "Other.Pass1", "Other.Pass1", &nickname), kelBaxResetLinkNotValid);
  EXPECT_EQ(passwordOf(1), changed);
}

TEST_F(kelBaxPasswordResetTest, AnExpiredLinkIsRefusedAndChangesNothing) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  const std::string key = mailedKey(catcher);
  // 1700003601, one second past the stored expiry. Together with the test above this fixes the
  // limit: the expiry second itself still counts as valid.
  now += kelBaxPasswordResetValidity + 1;
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(key.c_str())), kelBaxResetLinkExpired);
  std::string nickname;
  EXPECT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxResetLinkExpired);
  EXPECT_EQ(passwordOf(1), brunoEncoding);
  // Long after, the next request drops the record: the link is then simply unknown.
  now += kelBaxPasswordResetKeptAfterExpiry + 1;
  // An unknown address adds no record of its own, so the empty file shows that the old record was
  // dropped and not merely replaced.
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "nobody@x.org"), kelBaxOk);
  EXPECT_EQ(readFile("password-resets.users"), "");
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(key.c_str())), kelBaxResetLinkNotValid);
}

TEST_F(kelBaxPasswordResetTest, APasswordChangedAnotherWayVoidsTheLink) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  const std::string key = mailedKey(catcher);
  const kelBaxSecret newPassword = secret("Changed.Pass1");
  ASSERT_EQ(
      KelBaxChangeUserPassword(&configuration, "", "bruno.costa", brunoEncoding.c_str(), &newPassword, &newPassword),
      kelBaxOk);
  const std::string changed = passwordOf(1);
  // The clock has not moved since the request, so only the changed password can be the reason for
  // the refusal.
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(key.c_str())), kelBaxResetLinkNotValid);
  std::string nickname;
  EXPECT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxResetLinkNotValid);
  EXPECT_EQ(passwordOf(1), changed);
}

TEST_F(kelBaxPasswordResetTest, OneMailPerIntervalAndANewerLinkReplacesTheEarlierOne) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  const std::string first = mailedKey(catcher);
  // Asked again at once: the same answer, no second mail, the first link still works.
  now += kelBaxPasswordResetMailInterval - 1;
  // One second short of the interval. The caller sees the same kelBaxOk as before; only the
  // catcher shows that nothing was sent.
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  EXPECT_EQ(catcher.messages().size(), 1U);
  EXPECT_EQ(KelBaxCheckPasswordResetLink(&configuration, secret(first.c_str())), kelBaxOk);
  // Now exactly one interval after the first mail, which is already enough for the next one.
  now += 1;
  ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org"), kelBaxOk);
  ASSERT_EQ(catcher.messages().size(), 2U);
  const std::string second = mailedKey(catcher);
  ASSERT_NE(second, first);
  std::string nickname;
  // The earlier key is refused first, and that refusal must not spend the newer link, which is
  // used right after it.
  EXPECT_EQ(complete(first, "New.Pass1", "New.Pass1", &nickname), kelBaxResetLinkNotValid);
  EXPECT_EQ(complete(second, "New.Pass1", "New.Pass1", &nickname), kelBaxOk);
}

TEST_F(kelBaxPasswordResetTest, EveryRequestCountsAgainstItsSourceUpToTheThrottle) {
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // The first request yields the one mail and its key. The others name an unknown address and only
  // add to the count, and all of them up to the limit are still accepted.
  for (std::uint64_t request = 0; request < kelBaxFailedLoginLimit; ++request)
    ASSERT_EQ(KelBaxRequestPasswordReset(&configuration, request == 0 ? "bruno@x.org" : "nobody@x.org"), kelBaxOk);
  EXPECT_EQ(catcher.messages().size(), 1U);
  const std::string key = mailedKey(catcher);
  // With the mail interval over, only the throttle can hold back the next mail. This needs the
  // counted requests to weigh still after that interval.
  now += kelBaxPasswordResetMailInterval;
  bool answered = false;
  EXPECT_EQ(KelBaxRequestPasswordReset(&configuration, "bruno@x.org", [&] { answered = true; }),
            kelBaxTooManyFailedLogins);
  // A throttled request is refused through its result alone; the callback is not run.
  EXPECT_FALSE(answered);
  EXPECT_EQ(catcher.messages().size(), 1U);
  // The link itself is not for the throttled source to use either.
  std::string nickname;
  EXPECT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxTooManyFailedLogins);
  EXPECT_EQ(passwordOf(1), brunoEncoding);
  // Another source is not held back.
  KelBaxSetLoginSource("ip-192.0.2.2");
  // The same key works from here, so the throttled attempt above did not spend it.
  EXPECT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxOk);
}

TEST_F(kelBaxPasswordResetTest, AGuessedKeyIsCountedAsAFailedLogin) {
  std::string nickname;
  // No link was ever asked for in this test, so the three failures counted below come from these
  // keys alone.
  for (const char *key : {"", "short", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"})
    EXPECT_EQ(complete(key, "New.Pass1", "New.Pass1", &nickname), kelBaxResetLinkNotValid) << key;
  std::vector<kelBaxFailedLoginDataType> failures;
  ASSERT_EQ(KelBaxGetFailedLogins(&failures, &configuration), kelBaxOk);
  EXPECT_EQ(failures.size(), 3U);
  EXPECT_EQ(passwordOf(1), brunoEncoding);
}

// The line is a C string and so ends at its first zero byte. That is why the line with a zero byte
// inside has a test of its own below.
struct resetLineCase {
  const char *name;
  const char *line;
  kelBaxErrorType expected;
};

class kelBaxPasswordResetLineTest : public ::testing::TestWithParam<resetLineCase> {};

// Round brackets matter: they give 64 times the letter, while braces would make a string of two
// characters.
const std::string digestA(64, 'a');
const std::string digest0(64, '0');

TEST_P(kelBaxPasswordResetLineTest, ReadsOnlyWhatTheWriterWrites) {
  kelBaxPasswordResetDataType record;
  const std::string line = std::string(GetParam().line);
  EXPECT_EQ(KelBaxParsePasswordResetLine(line, &record), GetParam().expected) << line;
  if (GetParam().expected == kelBaxOk) {
    // An accepted line must come out of the writer unchanged. The writer adds no line end, so one
    // is added on both sides before comparing.
    EXPECT_EQ(KelBaxFormatPasswordResetLine(record) + "\n", line.back() == '\n' ? line : line + "\n");
  }
}

// The digests must be defined above these lines, since strings at this level are built in the
// order they are written. They last until the program ends, so the cases may keep plain pointers
// into them.
const std::string good = "7:" + digestA + ":" + digest0 + ":10:3610";
const std::string upper = "7:" + std::string(64, 'A') + ":" + digest0 + ":10:3610";
const std::string shortDigest = "7:" + std::string(63, 'a') + ":" + digest0 + ":10:3610";
const std::string noExpiry = "7:" + digestA + ":" + digest0 + ":10";
// The zero byte is added as a string of length one, because inside a literal it would cut off the
// rest of the text.
const std::string zeroByte = "7:" + digestA + ":" + digest0 + ":10:36" + std::string(1, '\0') + "10";
const std::string goodWithEnd = good + "\n";

INSTANTIATE_TEST_SUITE_P(Lines, kelBaxPasswordResetLineTest,
                         ::testing::Values(resetLineCase{"Whole", good.c_str(), kelBaxOk},
                                           resetLineCase{"WithLineEnd", goodWithEnd.c_str(), kelBaxOk},
                                           resetLineCase{"UpperCaseDigest", upper.c_str(), kelBaxUserFileCorrupted},
                                           resetLineCase{"ShortDigest", shortDigest.c_str(), kelBaxUserFileCorrupted},
                                           resetLineCase{"NoExpiry", noExpiry.c_str(), kelBaxUserFileCorrupted},
                                           resetLineCase{"NoRecord", "x:y", kelBaxUserFileCorrupted}),
                         [](const ::testing::TestParamInfo<resetLineCase> &lineCase) {
                           // GoogleTest makes the name part of the test's name, so it must be
                           // unique in the list and hold only letters, digits and underscores.
                           return std::string(lineCase.param.name);
                         });

TEST(kelBaxPasswordResetFile, AZeroByteIsRefused) {
  kelBaxPasswordResetDataType record;
  EXPECT_EQ(KelBaxParsePasswordResetLine(zeroByte, &record), kelBaxUserFileCorrupted);
}

} // namespace
