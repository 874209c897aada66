// Cookies and sessions: Set-Cookie lines, reading cookies, session files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vyCgiInternal.h"
#include "vyCgiTestSupport.h"
#include "vycgi.h"
#include "kelBaxTestCaseNames.h"

namespace {

using vycgitest::CgiTest;
using vycgitest::readFile;
using vycgitest::StdoutCapture;
using vycgitest::TemporaryDirectory;
namespace fs = std::filesystem;

constexpr std::time_t startTime = 1700000000; // Tue, 14 Nov 2023 22:13:20 UTC
// One clock value for the whole program: fakeClock returns it, and a test moves time by assigning
// to it. SetUp puts it back to startTime, so no test inherits the time another one ended at.
std::time_t fakeNow = startTime;
std::time_t fakeClock() { return fakeNow; }

// The 62 characters a session value may hold. The tests use it to spot foreign characters and, at
// the end, to walk the character counts one by one.
const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

class SessionTest : public CgiTest {
protected:
  void SetUp() override {
    CgiTest::SetUp();
    fakeNow = startTime;
    // The expected lines hold fixed dates, so the clock must be replaced before a test makes its
    // first request.
    vycgi::setClockForTesting(fakeClock);
  }
  void TearDown() override {
    vycgi::setClockForTesting(nullptr);
    CgiTest::TearDown();
  }

  // A new request: the given cookie header, from the given address.
  void request(const std::string &cookieHeader, const std::string &address = "127.0.0.1",
               const std::string &userAgent = "curl/7.88.1") {
    // A test may play several requests in a row. The state of the previous one is released before
    // the new environment is set and read, while the session files and fakeNow carry over, so a
    // session created in one request can be checked in the next. SetUp starts no request, so each
    // test calls this before it uses the cookie functions.
    vyCgiFreeResources();
    setGetRequest("", {{"HTTP_COOKIE", cookieHeader}, {"REMOTE_ADDR", address}, {"HTTP_USER_AGENT", userAgent}});
    initialize(vyCgiSuccess);
  }

  // Creates the session and returns the Set-Cookie line written.
  std::string create(const char *name, int lifetime, int expected = vyCgiSuccess) {
    // The capture has to begin before the call, as the cookie line goes to standard output. For a
    // refused call the caller passes the expected code and gets back an empty text.
    StdoutCapture capture;
    EXPECT_EQ(vyCgiCreateCookie(dir(), name, lifetime), expected);
    return capture.text();
  }

  // Cuts the 64 characters after the prefix out of the line. For the name "s" the prefix
  // "Set-Cookie: s=" has 14 characters, so the value is taken from positions 14 to 77. The rfind
  // with position 0 matches only at the very start of the line. A mismatch is reported with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  static std::string valueOf(const std::string &setCookieLine, const std::string &name) {
    const std::string prefix = "Set-Cookie: " + name + "=";
    EXPECT_EQ(setCookieLine.rfind(prefix, 0), 0u) << setCookieLine;
    return setCookieLine.substr(prefix.size(), 64);
  }

  // Runs the check under a capture, so every test that goes through here also proves that no
  // header line is written, whatever the result.
  int check(const char *name) {
    StdoutCapture capture;
    const int result = vyCgiCheckCookie(dir(), name);
    EXPECT_EQ(capture.text(), "") << "a check writes no header line";
    return result;
  }

  // The pointer leads into dirText_, so it stays valid as long as the fixture does. Taking it from
  // a temporary string would leave it dangling.
  const char *dir() const { return dirText_.c_str(); }
  fs::path file(const std::string &name) const { return sessions_.path() / name; }

  TemporaryDirectory sessions_;
  // Must stay below sessions_: members are initialized in the order of their declaration, and this
  // one reads the path of the directory.
  std::string dirText_ = sessions_.path().string();
};

// The counterpart of create for plain cookies: no directory is involved, and the returned text is
// the whole output of the call.
std::string setCookieOutput(const char *name, const char *value, int lifetime, int expected = vyCgiSuccess) {
  StdoutCapture capture;
  EXPECT_EQ(vyCgiSetCookie(name, value, lifetime), expected);
  return capture.text();
}

TEST_F(SessionTest, SetCookieWithoutLifetimeHasNoExpiry) {
  request("");
  // A lifetime of 0 leaves the expires attribute out altogether. A plain cookie also gets none of
  // the HttpOnly and SameSite attributes that a session cookie carries.
  EXPECT_EQ(setCookieOutput("name", "value", 0), "Set-Cookie: name=value\n");
}

struct ExpiryCase {
  const char *userAgent;
  int lifetime;
  const char *expected;
};
// GoogleTest finds this overload through the argument's type when it prints a parameter. Without
// it the struct would be shown as raw bytes, including pointer values that say nothing about the
// case.
void PrintTo(const ExpiryCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.userAgent, out);
  *out << ' ' << value.lifetime;
}

class SetCookieExpiryTest : public SessionTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(SetCookieExpiryTest, ExpiryFormDependsOnTheBrowser) {
  request("", "127.0.0.1", GetParam().userAgent);
  EXPECT_EQ(setCookieOutput("s", "v1", GetParam().lifetime), GetParam().expected);
}

// The dates follow from startTime: 22:13:20 plus 3600 seconds is 23:13:20, and 48 days after 14
// November is 1 January. A lifetime of -1700000000 lands exactly on second 0, which shows that a
// negative lifetime still writes a date. The first agent gets "expires " with a space instead of
// "=". The Lynx case shows that the letters MSIE alone do not select that form.
INSTANTIATE_TEST_SUITE_P(Agents, SetCookieExpiryTest,
                         ::testing::Values(ExpiryCase{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 3600,
                                                      "Set-Cookie: s=v1; expires Tue, 14-Nov-2023 23:13:20 GMT\n"},
                                           ExpiryCase{"Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0", 3600,
                                                      "Set-Cookie: s=v1; expires=Tue, 14-Nov-2023 23:13:20 GMT\n"},
                                           ExpiryCase{"Lynx/2.8.9 MSIE", 3600,
                                                      "Set-Cookie: s=v1; expires=Tue, 14-Nov-2023 23:13:20 GMT\n"},
                                           ExpiryCase{"curl/7.88.1", 86400 * 48,
                                                      "Set-Cookie: s=v1; expires=Mon, 01-Jan-2024 22:13:20 GMT\n"},
                                           ExpiryCase{"curl/7.88.1", -1700000000,
                                                      "Set-Cookie: s=v1; expires=Thu, 01-Jan-1970 00:00:00 GMT\n"}));

struct InvalidCookieCase {
  const char *name;
  const char *value;
  int expected;
};
void PrintTo(const InvalidCookieCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.name, out);
  *out << '=';
  KelBaxPrintCaseText(value.value, out);
}

class SetCookieInvalidTest : public SessionTest, public ::testing::WithParamInterface<InvalidCookieCase> {};

// The lifetime is a valid 3600 throughout, so the name or the value is the sole cause of each
// refusal. The empty output proves that the checks run before the first character is written.
TEST_P(SetCookieInvalidTest, RefusedAndNothingWritten) {
  request("");
  EXPECT_EQ(setCookieOutput(GetParam().name, GetParam().value, 3600, GetParam().expected), "");
}

// The case with both texts empty expects the name's code, which fixes the order: the name is
// judged before the value.
INSTANTIATE_TEST_SUITE_P(Cookies, SetCookieInvalidTest,
                         ::testing::Values(InvalidCookieCase{nullptr, "v", vyCgiInvalidCookieName},
                                           InvalidCookieCase{"", "v", vyCgiInvalidCookieName},
                                           InvalidCookieCase{"", "", vyCgiInvalidCookieName},
                                           InvalidCookieCase{"n", nullptr, vyCgiInvalidCookieValue},
                                           InvalidCookieCase{"n", "", vyCgiInvalidCookieValue},
                                           // A line break would forge further header lines.
                                           InvalidCookieCase{"n\nLocation: x", "v", vyCgiInvalidCookieName},
                                           InvalidCookieCase{"n", "v\r\nSet-Cookie: admin=1", vyCgiInvalidCookieValue},
                                           // A ";" would add attributes of the text's choosing.
                                           InvalidCookieCase{"n; Domain=example.org", "v", vyCgiInvalidCookieName},
                                           InvalidCookieCase{"n", "v; Domain=example.org", vyCgiInvalidCookieValue},
                                           InvalidCookieCase{"n", ";", vyCgiInvalidCookieValue}));

// The cursor runs from the last cookie of the header to the first: a=333, then bb=22, then a=1. A
// name that occurs twice is returned twice.
TEST_F(SessionTest, GetCookieWalksTheListAndStopsAtItsEnd) {
  request("a=1; bb=22; a=333");
  char name[8];
  char value[8];
  // The sizes count characters without the terminating zero, so a buffer of 8 is announced as 7.
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 7), vyCgiSuccess);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(value, "333");
  // Too long: nothing copied and the cursor stays.
  std::strcpy(name, "keep");
  std::strcpy(value, "keep");
  // The next cookie is bb=22, whose name and value need 2 characters each. A limit of 1 fails
  // first on the name, then on the value, and both calls must leave the two buffers as they were.
  EXPECT_EQ(vyCgiGetCookie(name, 1, value, 7), vyCgiInvalidCookieName);
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 1), vyCgiInvalidCookieValue);
  EXPECT_STREQ(name, "keep");
  EXPECT_STREQ(value, "keep");
  // A limit of exactly 2 is enough, and getting bb here proves that the two failed calls did not
  // step past it.
  EXPECT_EQ(vyCgiGetCookie(name, 2, value, 2), vyCgiSuccess);
  EXPECT_STREQ(name, "bb");
  EXPECT_STREQ(value, "22");
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 7), vyCgiSuccess);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 7), vyCgiNoMoreCookies);
  // The end is a lasting state: asking again neither starts over nor gives another code.
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 7), vyCgiNoMoreCookies);
}

TEST_F(SessionTest, GetSpecificCookieFindsTheLastOfTheHeader) {
  request("a=1; b=22; a=333");
  char value[8] = "";
  // Both limits fit exactly: 1 character for the name "a" and 3 for "333". The search takes the
  // last a of the header, the same one the cursor would reach first.
  EXPECT_EQ(vyCgiGetSpecificCookie("a", 1, value, 3), vyCgiSuccess);
  EXPECT_STREQ(value, "333");
  EXPECT_EQ(vyCgiGetSpecificCookie("a", 1, value, 2), vyCgiInvalidCookieValue);
  // The number after the name limits the length of the name itself, so 0 refuses even "a".
  EXPECT_EQ(vyCgiGetSpecificCookie("a", 0, value, 7), vyCgiInvalidCookieName);
  EXPECT_EQ(vyCgiGetSpecificCookie("c", 7, value, 7), vyCgiCookieNotFound);
  // Names are compared with regard to case, so "A" does not find a.
  EXPECT_EQ(vyCgiGetSpecificCookie("A", 7, value, 7), vyCgiCookieNotFound);
  EXPECT_STREQ(value, "333");
  // The reading cursor is not moved.
  char name[8];
  EXPECT_EQ(vyCgiGetCookie(name, 7, value, 7), vyCgiSuccess);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(value, "333");
}

// A cookie that fails more than one test gives the code of the first: not found, name, value.
TEST_F(SessionTest, CookieReadersCheckInTheirOrder) {
  request("name=value");
  char name[8] = "keep";
  char value[8] = "keep";
  // The name has 4 characters and the value 5, so a limit of 1 is too small for both, and the
  // name's code wins.
  EXPECT_EQ(vyCgiGetCookie(name, 1, value, 1), vyCgiInvalidCookieName);
  EXPECT_EQ(vyCgiGetSpecificCookie("name", 1, value, 1), vyCgiInvalidCookieName);
  // Limits of 0 would refuse any cookie, but one that is absent is reported as not found before
  // the limits matter.
  EXPECT_EQ(vyCgiGetSpecificCookie("other", 0, value, 0), vyCgiCookieNotFound);
  EXPECT_STREQ(name, "keep");
  EXPECT_STREQ(value, "keep");
}

TEST_F(SessionTest, CreateWritesTheSessionFileAndTheCookieLine) {
  request("");
  const std::string line = create("login", 600);
  const std::string value = valueOf(line, "login");
  // 600 seconds after 22:13:20 is 22:23:20. The value is random, so it is taken from the line
  // itself, and the comparison fixes everything around it.
  EXPECT_EQ(line, "Set-Cookie: login=" + value + "; expires=Tue, 14-Nov-2023 22:23:20 GMT; HttpOnly; SameSite=Lax\n");
  EXPECT_EQ(value.size(), 64u);
  EXPECT_EQ(value.find_first_not_of(alphabet), std::string::npos) << value;

  const std::string content = readFile(file("login"));
  ASSERT_EQ(content.size(), 4u + 65u + 10u);
  std::int32_t expiry = 0;
  // The expiry is a 32-bit integer in the machine's own byte order. Copying its bytes avoids
  // reading an integer through a char pointer.
  std::memcpy(&expiry, content.data(), 4);
  EXPECT_EQ(expiry, startTime + 600);
  EXPECT_EQ(content.substr(4, 65), value + std::string(1, '\0'));
  EXPECT_EQ(content.substr(69), std::string("127.0.0.1") + '\0');
}

TEST_F(SessionTest, SessionFileIsPrivateToItsOwnerEvenWhenReplacingAnOpenFile) {
  request("");
  { std::ofstream(file("open")) << std::string(500, 'x'); }
  // The earlier file is readable by others and, with 500 bytes, longer than a session. Its old
  // mode or a leftover tail would therefore show in the checks below.
  fs::permissions(file("open"), fs::perms(0644));
  // With a mask of 0 the process takes no permission bits away, so a mode of 0600 can come only
  // from the library. The mask belongs to the whole process and is restored before the first
  // ASSERT could leave the test.
  const mode_t previous = ::umask(0);
  create("fresh", 60);
  create("open", 60);
  ::umask(previous);
  for (const char *name : {"fresh", "open"}) {
    struct stat status {};
    ASSERT_EQ(::stat(file(name).c_str(), &status), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits together with
    // the set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(fs::file_size(file("open")), 4u + 65u + 10u);
}

TEST_F(SessionTest, CreatingAgainReplacesTheSession) {
  request("");
  const std::string first = valueOf(create("s", 60), "s");
  const std::string second = valueOf(create("s", 60), "s");
  EXPECT_NE(first, second);
  request("s=" + first);
  // The name has one file, so the second session overwrites the first, and the first value fails
  // although its 60 seconds are not over.
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
}

TEST_F(SessionTest, ValidSessionStaysValidAndKeepsItsFile) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  const std::string before = readFile(file("s"));
  // The session cookie stands between two others, so it has to be found by name and its value has
  // to end at the semicolon.
  request("other=1; s=" + value + "; more=2");
  EXPECT_EQ(check("s"), vyCgiSuccess);
  EXPECT_EQ(check("s"), vyCgiSuccess);
  EXPECT_EQ(readFile(file("s")), before) << "a check neither extends nor rewrites";
}

TEST_F(SessionTest, SessionIsValidUpToItsExpiryInstantIncluded) {
  request("");
  const std::string value = valueOf(create("s", 100), "s");
  request("s=" + value);
  fakeNow = startTime + 100;
  // With a lifetime of 100 the stored expiry is startTime + 100, and that second itself still
  // counts as valid.
  EXPECT_EQ(check("s"), vyCgiSuccess);
  fakeNow = startTime + 101;
  // One second later the check fails and removes the file as well. The same cookie then meets a
  // missing file, which is why the next check gives an input/output error instead of a failed
  // check.
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
  EXPECT_FALSE(fs::exists(file("s")));
  EXPECT_EQ(check("s"), vyCgiInputOutputError);
}

TEST_F(SessionTest, LifetimeBeyondTheFileRangeDoesNotWrapIntoThePast) {
  request("");
  const std::string value = valueOf(create("s", INT_MAX), "s");
  std::int32_t expiry = 0;
  std::memcpy(&expiry, readFile(file("s")).data(), 4);
  // 1700000000 + 2147483647 is 3847483647, more than the 32-bit field can hold. Wrapped, it would
  // be stored as -447483649, a date long past, and the session would be dead at birth. The largest
  // value is stored instead.
  EXPECT_EQ(expiry, INT32_MAX);
  request("s=" + value);
  EXPECT_EQ(check("s"), vyCgiSuccess);
}

// Anyone who knows a cookie name can present a wrong value: that must not end the session.
TEST_F(SessionTest, DifferentValueFailsAndKeepsTheSession) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  const std::string before = readFile(file("s"));
  std::string wrong = value;
  // Only the last character changes, and it is sure to change, so a comparison that stops early
  // would take this value for the right one.
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  // The three values differ in the last character, in length by one, and almost entirely. The
  // 63-character prefix must not pass for the whole value.
  for (const std::string &presented : {wrong, value.substr(0, 63), std::string("x")}) {
    request("s=" + presented);
    EXPECT_EQ(check("s"), vyCgiCookieCheckFailed) << presented;
    EXPECT_EQ(readFile(file("s")), before) << presented;
  }
  request("s=" + value);
  EXPECT_EQ(check("s"), vyCgiSuccess);
}

TEST_F(SessionTest, DifferentValueOfAnExpiredSessionRemovesIt) {
  request("");
  std::string value = valueOf(create("s", 60), "s");
  value.back() = value.back() == 'A' ? 'B' : 'A';
  // A lifetime of 60 has run out at 61 seconds. Unlike a wrong value for a live session, which
  // keeps the file, a wrong value here still leads to its removal, because an expired session has
  // nothing left to protect.
  fakeNow = startTime + 61;
  request("s=" + value);
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
  EXPECT_FALSE(fs::exists(file("s")));
}

TEST_F(SessionTest, OtherAddressFailsAndTheHolderThenGetsInputOutputError) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  // The value is right but the address is not. This ends the session for everyone: the file is
  // removed, and the rightful holder finds none on the next request.
  request("s=" + value, "127.0.0.2");
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
  EXPECT_FALSE(fs::exists(file("s")));
  request("s=" + value, "127.0.0.1");
  EXPECT_EQ(check("s"), vyCgiInputOutputError);
}

// The whole address is stored and compared, however long, and the file grows with it.
TEST_F(SessionTest, LongAddressesAreStoredAndComparedWhole) {
  const std::string address = "0000:0000:0000:0000:0000:ffff:192.168.100.200";
  // Six groups of 5 characters and an IPv4 part of 15 make 45. With the zero byte the address
  // takes 46 bytes and the file 115.
  ASSERT_EQ(address.size(), 45u);
  request("", address);
  const std::string value = valueOf(create("s", 60), "s");
  const std::string content = readFile(file("s"));
  ASSERT_EQ(content.size(), 4u + 65u + 46u);
  EXPECT_EQ(content.substr(69), address + '\0');

  request("s=" + value, address);
  EXPECT_EQ(check("s"), vyCgiSuccess);
  // This address differs from the stored one in its last character only, so a comparison of a
  // shortened address would accept it.
  request("s=" + value, "0000:0000:0000:0000:0000:ffff:192.168.100.201");
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);

  // The failed check removed the session, so a new one is needed before the next comparison.
  request("", address);
  const std::string again = valueOf(create("s", 60), "s");
  // The first 15 characters of the stored address must not match it as a prefix.
  request("s=" + again, address.substr(0, 15));
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
}

TEST_F(SessionTest, RequestWithoutTheCookieLeavesTheFile) {
  request("");
  create("s", 60);
  request("t=1");
  // The check ends before it touches the file when the request has no cookie of that name, so a
  // visitor without it cannot end the session.
  EXPECT_EQ(check("s"), vyCgiCookieNotFound);
  EXPECT_TRUE(fs::exists(file("s")));
}

TEST_F(SessionTest, OverlongCookieValueIsRefusedAndLeavesTheFile) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  // One character more makes 65, over the 64 that a value may have. This is refused with its own
  // code, and the session lives on.
  request("s=" + value + "X");
  EXPECT_EQ(check("s"), vyCgiInvalidCookieValue);
  EXPECT_TRUE(fs::exists(file("s")));
}

TEST_F(SessionTest, DamagedSessionFileHoldsNoSession) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  const std::string content = readFile(file("s"));
  { std::ofstream(file("s"), std::ios::binary | std::ios::trunc) << content.substr(0, 40); }
  // The 40 bytes left hold the expiry and the first 36 characters of the value. The presented
  // cookie is the genuine one, so it is the damage that makes the check fail and the file go.
  request("s=" + value);
  EXPECT_EQ(check("s"), vyCgiCookieCheckFailed);
  EXPECT_FALSE(fs::exists(file("s")));

  // A stored value that is empty must not match an empty cookie.
  std::string empty(4 + 65, '\0');
  // The expiry lies ahead and the address matches the request, so the empty value is the one thing
  // that can make this check fail.
  const std::int32_t expiry = startTime + 60;
  std::memcpy(empty.data(), &expiry, 4);
  empty += std::string("127.0.0.1") + '\0';
  { std::ofstream(file("e"), std::ios::binary) << empty; }
  request("e=");
  EXPECT_EQ(check("e"), vyCgiCookieCheckFailed);
}

struct HttpsCase {
  const char *https; // null: unset
  const char *attributes;
};
void PrintTo(const HttpsCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.https == nullptr ? "(unset)" : value.https, out);
}

class SessionCookieAttributesTest : public SessionTest, public ::testing::WithParamInterface<HttpsCase> {};

// Scripts of the page never see the session, other sites' requests do not carry it, and a
// session begun over HTTPS never travels in clear.
TEST_P(SessionCookieAttributesTest, SessionCookieIsHttpOnlyLaxAndSecureOverHttps) {
  request("");
  if (GetParam().https != nullptr)
    ::setenv("HTTPS", GetParam().https, 1);
  // HTTPS is set only after the request was initialized, so these cases rely on its being read
  // when the cookie line is written. The lifetime of 0 leaves out expires, and the attributes
  // follow the value directly. The variable is removed again before the comparison, so it does not
  // reach later tests.
  const std::string line = create("s", 0);
  ::unsetenv("HTTPS");
  EXPECT_EQ(line, "Set-Cookie: s=" + valueOf(line, "s") + GetParam().attributes + "\n");
}

// Secure is added for "on" in either case. A variable that is unset, empty, "off" or "1" does not
// add it.
INSTANTIATE_TEST_SUITE_P(Requests, SessionCookieAttributesTest,
                         ::testing::Values(HttpsCase{nullptr, "; HttpOnly; SameSite=Lax"},
                                           HttpsCase{"on", "; HttpOnly; SameSite=Lax; Secure"},
                                           HttpsCase{"ON", "; HttpOnly; SameSite=Lax; Secure"},
                                           HttpsCase{"off", "; HttpOnly; SameSite=Lax"},
                                           HttpsCase{"", "; HttpOnly; SameSite=Lax"},
                                           HttpsCase{"1", "; HttpOnly; SameSite=Lax"}));

TEST_F(SessionTest, MsieExpiryKeepsItsFormBeforeTheSessionAttributes) {
  request("", "127.0.0.1", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  const std::string line = create("s", 3600);
  EXPECT_EQ(line, "Set-Cookie: s=" + valueOf(line, "s") +
                      "; expires Tue, 14-Nov-2023 23:13:20 GMT; HttpOnly; SameSite=Lax\n");
}

// A link planted where a session file belongs: the operations refuse it with 3 and the file it
// points to is neither read, written nor removed.
class PlantedLinkTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    { std::ofstream(outside_.path() / "target", std::ios::binary) << "precious"; }
    // The mode is set explicitly so that it does not depend on the umask, and
    // expectTargetUntouched can compare it exactly.
    fs::permissions(outside_.path() / "target", fs::perms(0644));
  }
  fs::path target() const { return outside_.path() / "target"; }
  void expectTargetUntouched() const {
    EXPECT_EQ(readFile(target()), "precious");
    struct stat status {};
    ASSERT_EQ(::stat(target().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
  }
  // Counts all entries of the session directory, whatever their kind, so a temporary file left
  // behind by a refused create would show up.
  void expectOnlyTheLinks(std::size_t files) const {
    EXPECT_EQ(
        static_cast<std::size_t>(std::distance(fs::directory_iterator(sessions_.path()), fs::directory_iterator())),
        files);
  }

  // A directory of its own keeps the target out of the entries that expectOnlyTheLinks counts.
  TemporaryDirectory outside_;
};

TEST_F(PlantedLinkTest, CreateRefusesALinkAndLeavesItsTargetAlone) {
  fs::create_symlink(target(), file("s"));
  // The target of this link does not exist. A create that followed the link would make the file
  // outside the session directory, which the check for "absent" below would reveal.
  fs::create_symlink(outside_.path() / "absent", file("dangling"));
  request("");
  EXPECT_EQ(create("s", 60, vyCgiInputOutputError), "");
  EXPECT_EQ(create("dangling", 60, vyCgiInputOutputError), "");
  expectTargetUntouched();
  EXPECT_FALSE(fs::exists(outside_.path() / "absent"));
  // is_symlink looks at the link itself, while exists would follow it and could not tell a link
  // from a file that replaced it.
  EXPECT_TRUE(fs::is_symlink(file("s")));
  expectOnlyTheLinks(2);
}

TEST_F(PlantedLinkTest, CheckAndDestroyRefuseALinkToAnotherSession) {
  request("");
  const std::string value = valueOf(create("real", 60), "real");
  const std::string content = readFile(file("real"));
  // The link leads to a genuine live session, and the request presents that session's value under
  // the name s. If the link were followed, the check would succeed, so the error proves that the
  // link itself is refused.
  fs::create_symlink(file("real"), file("s"));
  fs::create_symlink(target(), file("t"));

  request("s=" + value + "; t=" + value);
  EXPECT_EQ(check("s"), vyCgiInputOutputError);
  EXPECT_EQ(check("t"), vyCgiInputOutputError);
  StdoutCapture capture;
  EXPECT_EQ(vyCgiDestroyCookie(dir(), "s"), vyCgiInputOutputError);
  EXPECT_EQ(vyCgiDestroyCookie(dir(), "t"), vyCgiInputOutputError);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(readFile(file("real")), content);
  expectTargetUntouched();
  EXPECT_TRUE(fs::is_symlink(file("s")));
  EXPECT_TRUE(fs::is_symlink(file("t")));
}

// A check at the same moment opens either the old file or the new one, both whole: the new file
// is written aside and renamed into place, never written where a reader may be.
TEST_F(SessionTest, CreateReplacesTheFileWholeInsteadOfRewritingIt) {
  request("");
  create("s", 60);
  const std::string before = readFile(file("s"));
  // The open descriptor keeps the old file alive after its name is gone. Its inode number
  // therefore cannot be reused, and differing numbers below really mean two files.
  vycgitest::FileDescriptor reader(::open(file("s").c_str(), O_RDONLY));
  ASSERT_GE(reader.get(), 0);
  struct stat old {};
  ASSERT_EQ(::fstat(reader.get(), &old), 0);

  create("s", 60);
  struct stat fresh {};
  ASSERT_EQ(::stat(file("s").c_str(), &fresh), 0);
  EXPECT_NE(fresh.st_ino, old.st_ino);
  // One byte more than the old content leaves room to notice growth: pread would return a larger
  // count if anything had been appended.
  std::string seen(before.size() + 1, '\0');
  EXPECT_EQ(::pread(reader.get(), seen.data(), seen.size(), 0), static_cast<ssize_t>(before.size()));
  seen.resize(before.size());
  EXPECT_EQ(seen, before) << "the file a reader holds is not rewritten";
  EXPECT_NE(readFile(file("s")), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(sessions_.path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(SessionTest, NullDestinationsOfTheCookieReadersAreRefused) {
  request("a=1");
  char buffer[8] = "keep";
  EXPECT_EQ(vyCgiGetCookie(nullptr, 7, buffer, 7), vyCgiInvalidCookieName);
  // The name buffer must stay untouched even though the name alone would fit: nothing is copied
  // until both destinations are accepted.
  EXPECT_EQ(vyCgiGetCookie(buffer, 7, nullptr, 7), vyCgiInvalidCookieValue);
  EXPECT_EQ(vyCgiGetSpecificCookie("a", 7, nullptr, 7), vyCgiInvalidCookieValue);
  EXPECT_STREQ(buffer, "keep");
  char value[8] = "";
  EXPECT_EQ(vyCgiGetCookie(buffer, 7, value, 7), vyCgiSuccess) << "the cursor did not move";
  EXPECT_STREQ(buffer, "a");
  EXPECT_STREQ(value, "1");
}

TEST_F(SessionTest, DestroyRemovesTheFileAndRepeatsTheValueWithoutExpiry) {
  request("");
  const std::string value = valueOf(create("s", 60), "s");
  {
    StdoutCapture capture;
    EXPECT_EQ(vyCgiDestroyCookie(dir(), "s"), vyCgiSuccess);
    // The request carried no cookie, so the repeated value is the one that create stored, not one
    // sent by the browser. The line has neither expires nor the session attributes.
    EXPECT_EQ(capture.text(), "Set-Cookie: s=" + value + "\n");
  }
  EXPECT_FALSE(fs::exists(file("s")));
  request("s=" + value);
  EXPECT_EQ(check("s"), vyCgiInputOutputError);
  StdoutCapture capture;
  // Destroying a session that is already gone is an error, and no cookie line is written for it.
  EXPECT_EQ(vyCgiDestroyCookie(dir(), "s"), vyCgiInputOutputError);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(SessionTest, MissingDirectoryOrNameIsReportedFirst) {
  request("s=1");
  StdoutCapture capture;
  EXPECT_EQ(vyCgiCreateCookie(nullptr, "s", 60), vyCgiMissingCookieDirectory);
  // With both arguments null the directory's code wins, so the directory is tested before the
  // name.
  EXPECT_EQ(vyCgiCreateCookie(nullptr, nullptr, 60), vyCgiMissingCookieDirectory);
  EXPECT_EQ(vyCgiCreateCookie(dir(), nullptr, 60), vyCgiMissingCookieName);
  EXPECT_EQ(vyCgiDestroyCookie(nullptr, "s"), vyCgiMissingCookieDirectory);
  EXPECT_EQ(vyCgiDestroyCookie(dir(), nullptr), vyCgiMissingCookieName);
  EXPECT_EQ(vyCgiCheckCookie(nullptr, "s"), vyCgiMissingCookieDirectory);
  EXPECT_EQ(vyCgiCheckCookie(dir(), nullptr), vyCgiMissingCookieName);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(SessionTest, UnusableDirectoryIsAnInputOutputError) {
  request("s=1");
  const std::string missing = (sessions_.path() / "absent").string();
  StdoutCapture capture;
  EXPECT_EQ(vyCgiCreateCookie(missing.c_str(), "s", 60), vyCgiInputOutputError);
  // The request does carry s, so the check gets past the cookie lookup and fails at the file.
  EXPECT_EQ(vyCgiCheckCookie(missing.c_str(), "s"), vyCgiInputOutputError);
  EXPECT_EQ(vyCgiDestroyCookie(missing.c_str(), "s"), vyCgiInputOutputError);
  EXPECT_EQ(capture.text(), "") << "no cookie line for a session that was not stored";
}

// The request's cookie is looked at before the session file is.
TEST_F(SessionTest, CheckLooksAtTheCookieBeforeTheFile) {
  const std::string missing = (sessions_.path() / "absent").string();
  request("t=1");
  EXPECT_EQ(vyCgiCheckCookie(missing.c_str(), "s"), vyCgiCookieNotFound);
  // The directory does not exist either, yet the length of 65 is what gets reported, so the value
  // is judged before a file is opened.
  request("s=" + std::string(65, 'A'));
  EXPECT_EQ(vyCgiCheckCookie(missing.c_str(), "s"), vyCgiInvalidCookieValue);
}

// A name is a file name inside the directory: it may not lead out of it.
TEST_F(SessionTest, NameWithASlashIsRefused) {
  fs::create_directory(sessions_.path() / "inner");
  const std::string inner = (sessions_.path() / "inner").string();
  // The request offers a cookie of just this name, so the refusal in the check comes from the
  // slash and not from a missing cookie.
  request("../s=1");
  StdoutCapture capture;
  EXPECT_EQ(vyCgiCreateCookie(inner.c_str(), "../s", 60), vyCgiInvalidCookieName);
  EXPECT_EQ(vyCgiCheckCookie(inner.c_str(), "../s"), vyCgiInvalidCookieName);
  EXPECT_EQ(vyCgiDestroyCookie(inner.c_str(), "../s"), vyCgiInvalidCookieName);
  EXPECT_EQ(capture.text(), "");
  // From inner the name ../s would lead to this file, one level up.
  EXPECT_FALSE(fs::exists(file("s")));
}

// A name with a line end or a ";" would store a session whose Set-Cookie line is never written.
TEST_F(SessionTest, NameThatNoCookieLineTakesIsRefused) {
  request("");
  StdoutCapture capture;
  for (const char *name : {"s\r\nX-Forged: 1", "s\n", "s; Domain=example.org"}) {
    EXPECT_EQ(vyCgiCreateCookie(dirText_.c_str(), name, 60), vyCgiInvalidCookieName);
    // The request has no cookie at all, and still the code is that of a bad name: the name is
    // judged before the cookie is looked for.
    EXPECT_EQ(vyCgiCheckCookie(dirText_.c_str(), name), vyCgiInvalidCookieName);
    EXPECT_EQ(vyCgiDestroyCookie(dirText_.c_str(), name), vyCgiInvalidCookieName);
  }
  EXPECT_EQ(capture.text(), "");
  EXPECT_TRUE(fs::is_empty(sessions_.path()));
}

// A path over 2048 characters is refused, since cutting it would name another file.
TEST_F(SessionTest, OverlongPathIsRefusedNotCut) {
  std::string directory = dirText_;
  const std::string name = "session";
  // One character goes to the slash and 7 to "session", which leaves 2040 for the directory.
  const std::size_t wanted = 2048 - 1 - name.size();
  // Each "/." adds two characters and still names the same directory. If the start has an odd
  // length, say 15, the loop ends at 2039 and the single slash below fills the last place.
  while (directory.size() + 2 <= wanted)
    directory += "/.";
  if (directory.size() < wanted)
    directory += "/";
  ASSERT_EQ(directory.size() + 1 + name.size(), 2048u);

  request("");
  std::string value;
  {
    StdoutCapture capture;
    EXPECT_EQ(vyCgiCreateCookie(directory.c_str(), name.c_str(), 60), vyCgiSuccess);
    value = valueOf(capture.text(), name);
  }
  EXPECT_TRUE(fs::exists(file(name)));
  request("session=" + value);
  EXPECT_EQ(vyCgiCheckCookie(directory.c_str(), name.c_str()), vyCgiSuccess);

  // Two more characters make the path to "session" 2050 long, although it still leads to the same
  // existing file. The errors below are thus due to length alone.
  const std::string longer = directory + "/.";
  StdoutCapture capture;
  // Cut to 2048 characters, this path would end in "sessi" and create a second file. The count of
  // one entry below rules that out.
  EXPECT_EQ(vyCgiCreateCookie(longer.c_str(), "sessionX", 60), vyCgiInputOutputError);
  EXPECT_EQ(vyCgiCheckCookie(longer.c_str(), name.c_str()), vyCgiInputOutputError);
  EXPECT_EQ(vyCgiDestroyCookie(longer.c_str(), name.c_str()), vyCgiInputOutputError);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(sessions_.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(file(name)));
}

TEST(SessionValueTest, CharactersAreDrawnUniformlyFromTheAlphabet) {
  constexpr int values = 4000;
  // 4000 values of 64 characters give 256000 draws, about 4129 for each character of the alphabet.
  std::map<char, long> counts;
  std::string previous;
  for (int i = 0; i < values; ++i) {
    std::string value;
    ASSERT_TRUE(vycgi::drawSessionValue(value));
    ASSERT_EQ(value.size(), 64u);
    ASSERT_EQ(value.find_first_not_of(alphabet), std::string::npos) << value;
    // Compares neighbouring draws only, which is enough to catch a generator that repeats itself.
    ASSERT_NE(value, previous);
    for (char c : value)
      ++counts[c];
    previous = value;
  }
  // Chi-square over the 62 characters (61 degrees of freedom). A modulo draw from single bytes
  // favours the first 8 characters by a quarter and scores in the thousands here; a uniform draw
  // passes 150 with a chance of failure below one in ten million.
  const double expected = values * 64.0 / 62.0;
  double chiSquare = 0;
  for (char c : alphabet) {
    // As an example, bytes taken modulo 62 would give about 5000 for each of the first 8
    // characters and 4000 for the other 54, a sum near 1690. A character never drawn reads as 0
    // from the map and adds the full 4129, far beyond the limit.
    const double difference = static_cast<double>(counts[c]) - expected;
    chiSquare += difference * difference / expected;
  }
  EXPECT_EQ(counts.size(), 62u);
  EXPECT_LT(chiSquare, 150.0);
}

struct EqualsCase {
  const char *left;
  const char *right;
  bool expected;
};
void PrintTo(const EqualsCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.left, out);
  *out << ' ';
  KelBaxPrintCaseText(value.right, out);
}

// The comparison needs neither a request nor the clock, so the plain GoogleTest base is enough.
class ConstantTimeEqualsTest : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(ConstantTimeEqualsTest, ComparesWholeTexts) {
  EXPECT_EQ(vycgi::constantTimeEquals(GetParam().left, GetParam().right), GetParam().expected);
}

// The differences lie in the first character, in the last, in the case and in the length. The
// shorter text stands once on each side, so a prefix must not count as equal in either direction.
INSTANTIATE_TEST_SUITE_P(Texts, ConstantTimeEqualsTest,
                         ::testing::Values(EqualsCase{"abc", "abc", true}, EqualsCase{"", "", true},
                                           EqualsCase{"abc", "abd", false}, EqualsCase{"xbc", "abc", false},
                                           EqualsCase{"abc", "ab", false}, EqualsCase{"ab", "abc", false},
                                           EqualsCase{"abc", "ABC", false}));

} // namespace
