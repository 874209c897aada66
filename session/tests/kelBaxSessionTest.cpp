// The library against stand-in checks (shell scripts): what it hands the check, and which answers
// it believes. The real check behind real web servers is tested in web/tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "kelBaxSession.h"

namespace {

// Owns one temporary directory with an executable script in it, for as long as a test needs a
// check to run. A script that wants to leave evidence finds this directory through its own $0 and
// writes the file "seen" there, which seen() reads back. The destructor removes just "seen" and
// "check", so a script that creates a file under another name would keep the directory from being
// removed.
class stubChecker {
public:
  // A checker that runs script (sh) as its body.
  explicit stubChecker(const std::string &script) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelBaxSessionTest.XXXXXX";
    directory_ = ::mkdtemp(pattern);
    path_ = directory_ + "/check";
    // The unnamed stream is closed at the end of this statement, which flushes the script and
    // leaves no descriptor open for writing; running a file still open for writing would fail with
    // ETXTBSY.
    std::ofstream(path_) << "#!/bin/sh\n" << script;
    ::chmod(path_.c_str(), 0700);
  }
  ~stubChecker() {
    ::unlink((directory_ + "/seen").c_str());
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  const char *path() const { return path_.c_str(); }
  // Gives an empty string when the script left no file.
  std::string seen() const {
    std::ifstream in(directory_ + "/seen");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string directory() const { return directory_; }

private:
  std::string directory_;
  std::string path_;
};

// One stub script and what the library must make of it. Rows that expect no signed-in session
// carry "" and 0, because the account has to come back emptied.
struct answerCase {
  const char *name;
  const char *script;
  kelBaxSessionResultType expected;
  const char *nickname;
  unsigned long long profile;
};

class kelBaxSessionAnswerTest : public ::testing::TestWithParam<answerCase> {};

TEST_P(kelBaxSessionAnswerTest, BelievesOnlyAWellFormedAnswerOfAProgramThatSucceeded) {
  const answerCase &row = GetParam();
  stubChecker checker(row.script);
  kelBaxSessionAccountType account;
  // Fills the account with junk first, so that a refused answer passes only if the library really
  // clears both fields.
  std::memset(&account, 'x', sizeof account);
  // The cookie must not be empty here: without one the library answers kelBaxSessionNobody and
  // never runs the script.
  EXPECT_EQ(KelBaxCheckSession(checker.path(), "kelBaxSession_ana=v", "127.0.0.1", &account), row.expected);
  EXPECT_STREQ(account.nickname, row.nickname);
  EXPECT_EQ(account.profile, row.profile);
}

// The doubled backslashes leave \n for the shell's printf to turn into line ends. The two large
// profiles sit on either side of the 64-bit limit: 18446744073709551615 is 2^64 - 1 and is
// accepted, 18446744073709551616 is 2^64 and is refused. The last three rows print a complete,
// valid answer first, so that only the exit code, the signal or the excess length can be the
// reason for refusing it.
const answerCase answerCases[] = {
    {"signedIn",
     "printf 'Status: 200 OK\\nCache-Control: no-store\\nX-Remote-User: ana.silva\\nX-Remote-Profile: 1\\n\\n'",
     kelBaxSessionSignedIn, "ana.silva", 1},
    {"crlfLines",
     "printf 'Status: 200 OK\\r\\nX-Remote-User: bia.lima\\r\\nX-Remote-Profile: 18446744073709551615\\r\\n\\r\\n'",
     kelBaxSessionSignedIn, "bia.lima", 18446744073709551615ULL},
    {"nobody", "printf 'Status: 401 Unauthorized\\nCache-Control: no-store\\n\\n'", kelBaxSessionNobody, "", 0},
    {"serverError", "printf 'Status: 500 Internal Server Error\\n\\n'", kelBaxSessionUnavailable, "", 0},
    {"noStatus", "printf 'X-Remote-User: ana.silva\\nX-Remote-Profile: 1\\n\\n'", kelBaxSessionUnavailable, "", 0},
    // Lines after the header's end are a body, not the check's answer.
    {"userInTheBody", "printf 'Status: 200 OK\\n\\nX-Remote-User: ana.silva\\nX-Remote-Profile: 1\\n'",
     kelBaxSessionUnavailable, "", 0},
    {"noProfile", "printf 'Status: 200 OK\\nX-Remote-User: ana.silva\\n\\n'", kelBaxSessionUnavailable, "", 0},
    {"nicknameNotOfTheAlphabet", "printf 'Status: 200 OK\\nX-Remote-User: ana silva\\nX-Remote-Profile: 1\\n\\n'",
     kelBaxSessionUnavailable, "", 0},
    {"nicknameWithADigit", "printf 'Status: 200 OK\\nX-Remote-User: ana2\\nX-Remote-Profile: 1\\n\\n'",
     kelBaxSessionUnavailable, "", 0},
    {"nicknameTooLong",
     "printf 'Status: 200 OK\\nX-Remote-User: %s\\nX-Remote-Profile: 1\\n\\n' aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     kelBaxSessionUnavailable, "", 0},
    {"profileNotANumber", "printf 'Status: 200 OK\\nX-Remote-User: ana\\nX-Remote-Profile: -1\\n\\n'",
     kelBaxSessionUnavailable, "", 0},
    {"profileTooLarge", "printf 'Status: 200 OK\\nX-Remote-User: ana\\nX-Remote-Profile: 18446744073709551616\\n\\n'",
     kelBaxSessionUnavailable, "", 0},
    {"failedAfterAnswering", "printf 'Status: 200 OK\\nX-Remote-User: ana\\nX-Remote-Profile: 1\\n\\n'; exit 3",
     kelBaxSessionUnavailable, "", 0},
    {"killed", "printf 'Status: 200 OK\\nX-Remote-User: ana\\nX-Remote-Profile: 1\\n\\n'; kill -9 $$",
     kelBaxSessionUnavailable, "", 0},
    {"answerTooLong",
     "printf 'Status: 200 OK\\nX-Remote-User: ana\\nX-Remote-Profile: 1\\n\\n'; head -c 100000 /dev/zero",
     kelBaxSessionUnavailable, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Answers, kelBaxSessionAnswerTest, ::testing::ValuesIn(answerCases),
                         [](const ::testing::TestParamInfo<answerCase> &named) {
                           // GoogleTest makes this part of the test's name, so each row's name
                           // must be unique and hold only letters, digits and underscores.
                           return std::string(named.param.name);
                         });

TEST(kelBaxSessionTest, TheCheckGetsTheCookieAndAddressAndNothingElseOfTheEnvironment) {
  // Sorting makes the comparison below independent of the order in which the environment was
  // built.
  stubChecker checker("env | sort > \"$(dirname \"$0\")/seen\"; printf 'Status: 401 Unauthorized\\n\\n'\n");
  ::setenv("HTTP_COOKIE", "kelBaxSession_ana=value", 1);
  ::setenv("REMOTE_ADDR", "127.0.0.9", 1);
  // What a request can set (HTTP_*) or a caller's environment holds, which the check must not see.
  ::setenv("HTTP_X_FORWARDED_FOR", "127.0.0.1", 1);
  ::setenv("LD_PRELOAD", "/nonexistent.so", 1);
  ::unsetenv("KEL_BAX_CONFIGURATION");
  kelBaxSessionAccountType account;
  // The 401 result also shows that the script ran.
  EXPECT_EQ(KelBaxGetSessionAccount(checker.path(), &account), kelBaxSessionNobody);
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("HTTP_X_FORWARDED_FOR");
  const std::string seen = checker.seen();
  // sh adds PWD (and may add SHLVL, _) of its own.
  std::string ours;
  // Walks the text line by line: for "A=1\nB=2\n" start goes 0, 4, 8 and stops at the size. A last
  // line without a newline gives npos, which substr cuts to the rest of the text.
  for (std::size_t start = 0; start < seen.size();) {
    const std::size_t end = seen.find('\n', start);
    const std::string line = seen.substr(start, end - start);
    // rfind with position 0 can match only at the start of the line, so it serves as a prefix
    // test.
    if (line.rfind("PWD=", 0) != 0 && line.rfind("SHLVL=", 0) != 0 && line.rfind("_=", 0) != 0 &&
        line.rfind("OLDPWD=", 0) != 0)
      ours += line + "\n";
    start = end == std::string::npos ? seen.size() : end + 1;
  }
  // An exact match fails on an extra variable as well as on a missing one.
  EXPECT_EQ(ours, "GATEWAY_INTERFACE=CGI/1.1\nHTTP_COOKIE=kelBaxSession_ana=value\nPATH=/usr/bin:/bin\n"
                  "REMOTE_ADDR=127.0.0.9\nREQUEST_METHOD=GET\nSERVER_SOFTWARE=kelBaxSession\n");
}

TEST(kelBaxSessionTest, AnInputNoWebServerWouldGiveIsRefusedWithoutRunningTheCheck) {
  // The script leaves "seen" as soon as it runs, so the file's absence proves that the library
  // decided without it.
  stubChecker checker("touch \"$(dirname \"$0\")/seen\"; printf 'Status: 401 Unauthorized\\n\\n'\n");
  kelBaxSessionAccountType account;
  const struct {
    const char *cookie;
    const char *address;
    kelBaxSessionResultType expected;
  } rows[] = {
      {"a=b\nREMOTE_ADDR=127.0.0.1", "127.0.0.2", kelBaxSessionInvalidArgument},
      {"a=b", "127.0.0.1\n", kelBaxSessionInvalidArgument},
      {"a=b", "", kelBaxSessionInvalidArgument},
      {"a=b", nullptr, kelBaxSessionInvalidArgument},
      {"a=b", "127.0.0.1; rm -rf /", kelBaxSessionInvalidArgument},
      {"", "127.0.0.1", kelBaxSessionNobody},
      {nullptr, "::1", kelBaxSessionNobody},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(KelBaxCheckSession(checker.path(), row.cookie, row.address, &account), row.expected)
        << (row.cookie ? row.cookie : "(null)");
    // Checked after each row, so that the first row to run the script is the first to fail.
    EXPECT_EQ(::access((checker.directory() + "/seen").c_str(), F_OK), -1);
  }
  // The temporary string lives until the whole call has returned, so its c_str() stays valid
  // throughout.
  EXPECT_EQ(KelBaxCheckSession(checker.path(), std::string(9000, 'a').c_str(), "127.0.0.1", &account),
            kelBaxSessionInvalidArgument);
  EXPECT_EQ(KelBaxCheckSession("relative/check", "a=b", "127.0.0.1", &account), kelBaxSessionInvalidArgument);
  EXPECT_EQ(KelBaxCheckSession(checker.path(), "a=b", "127.0.0.1", nullptr), kelBaxSessionInvalidArgument);
}

TEST(kelBaxSessionTest, AMissingCheckIsUnavailable) {
  kelBaxSessionAccountType account;
  EXPECT_EQ(KelBaxCheckSession("/nonexistent/kelBaxSessionCheck.cgi", "a=b", "127.0.0.1", &account),
            kelBaxSessionUnavailable);
  // Compares only the last 23 characters, the length of the expected ending, since the directory
  // before them depends on how the library was built.
  EXPECT_STREQ(KelBaxSessionChecker() + std::strlen(KelBaxSessionChecker()) - std::strlen("/kelBaxSessionCheck.cgi"),
               "/kelBaxSessionCheck.cgi");
}

} // namespace
