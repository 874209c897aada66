#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"
#include "kelBaxTestTemporaryDirectory.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/resource.h>

#include "kelBaxBuildSettings.h"
#include "kelBaxConfiguration.h"

namespace {

// A private directory per test, removed with everything in it.
class kelBaxConfigurationTest : public ::testing::Test {
protected:
  // Replaces any earlier file of that name, so one test can call it repeatedly. Binary mode keeps
  // carriage returns and NUL bytes exactly as given.
  std::string write(const std::string &content, const std::string &name = "kel-bax.cfg") {
    const std::string path = (directory_ / name).string();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before its path is handed to the reader.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Reuses options_ across calls, so after a second read in the same test the record shows the
  // second outcome. The temporary path string lives until the call returns, which keeps the
  // c_str() pointer valid.
  kelBaxErrorType read(const std::string &content) {
    return KelBaxGetConfigurationOptionsValues(write(content).c_str(), &options_);
  }

  // Has to be declared before directory_: members are initialized in declaration order, and the
  // reference below binds to what scratch_.path() returns.
  kelBaxTestTemporaryDirectory scratch_{"kelBaxConfigurationTest"};
  const std::filesystem::path &directory_ = scratch_.path();
  kelBaxConfigurationOptionsType options_;
};

// Joined without a separator, so the root constant has to bring its own trailing slash for this to
// name a directory below it.
const std::string defaultDataDirectory = std::string(kelBaxDefaultRootDirectory) + "Data/";

// Uses EXPECT rather than ASSERT, so one wrong default does not hide the others. A new field in
// the record needs a line here, otherwise the reset tests do not cover it.
void expectDefaults(const kelBaxConfigurationOptionsType &options) {
  EXPECT_EQ(options.administratorUserIdentifier, kelBaxAdministratorUid);
  EXPECT_EQ(options.defaultEncodingAlgorithm, kelBaxSha512);
  EXPECT_EQ(options.privateRootDirectory, kelBaxDefaultRootDirectory);
  EXPECT_EQ(options.dataDirectory, defaultDataDirectory);
  EXPECT_EQ(options.cookiesDirectory, defaultDataDirectory + "Cookies/");
  EXPECT_EQ(options.usersDataFilename, "users");
  EXPECT_EQ(options.invitedUsersDataFilename, "invited.users");
  EXPECT_EQ(options.requestingUsersDataFilename, "requesting.users");
  EXPECT_EQ(options.lockedUsersDataFilename, "locked.users");
  EXPECT_EQ(options.projectName, "Projeto");
}

TEST_F(kelBaxConfigurationTest, NoRecordOpensNothing) {
  // The name of a missing file would give 29 if it were opened.
  EXPECT_EQ(KelBaxGetConfigurationOptionsValues((directory_ / "missing").c_str(), nullptr), kelBaxNullPointer);
}

// The stale directory must be gone although nothing could be read: the defaults are set even when
// opening fails, so a caller that goes on after this error has a complete record.
TEST_F(kelBaxConfigurationTest, MissingFileGives29WithDefaultsInPlace) {
  options_.dataDirectory = "/stale/";
  EXPECT_EQ(KelBaxGetConfigurationOptionsValues((directory_ / "missing").c_str(), &options_), kelBaxCouldNotOpenFile);
  EXPECT_EQ(options_.dataDirectory, defaultDataDirectory);
}

// On Linux a directory can be opened read-only and only the reading from it fails, so a successful
// open alone does not prove that there is a file to read.
TEST_F(kelBaxConfigurationTest, DirectoryIsNotAReadableFile) {
  EXPECT_EQ(KelBaxGetConfigurationOptionsValues(directory_.c_str(), &options_), kelBaxCouldNotOpenFile);
}

TEST_F(kelBaxConfigurationTest, AbsentNameMeansTheFileInTheWorkingDirectory) {
  write("KEL_BAX_PROJECT_NAME=Here\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory_);
  const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(nullptr, &options_);
  // The working directory belongs to the whole process. It is put back before the expectations,
  // and before the fixture removes the directory the process would otherwise still be standing in.
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, kelBaxOk);
  EXPECT_EQ(options_.projectName, "Here");
}

// The third line would be a valid setting without its "#", so a data directory of /x/ would mean
// that the comment mark was overlooked.
TEST_F(kelBaxConfigurationTest, CommentsAndEmptyLinesGiveTheDefaults) {
  ASSERT_EQ(read("# a comment\n\n#KEL_BAX_DATA_DIRECTORY=/x/\n\n"), kelBaxOk);
  expectDefaults(options_);
}

TEST_F(kelBaxConfigurationTest, EmptyFileGivesTheDefaults) {
  ASSERT_EQ(read(""), kelBaxOk);
  expectDefaults(options_);
}

// The record is filled with values that differ from the defaults and the file sets nothing.
// Whatever stale value survives can only be a field the reader did not reset.
TEST_F(kelBaxConfigurationTest, EveryFieldIsResetBeforeReading) {
  options_.projectName = "Stale";
  options_.defaultEncodingAlgorithm = kelBaxMd5;
  options_.usersDataFilename = "stale";
  ASSERT_EQ(read("\n"), kelBaxOk);
  expectDefaults(options_);
}

TEST_F(kelBaxConfigurationTest, FileAsConfigureWritesItReadsBack) {
  // Holds one line for each field that expectDefaults checks. The algorithm is written as its
  // number, and 6 has to come back as kelBaxSha512.
  const std::string content = "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=1001\n"
                              "KEL_BAX_PRIVATE_ROOT_DIRECTORY=/srv/site/\n"
                              "KEL_BAX_DATA_DIRECTORY=/srv/site/Data/\n"
                              "KEL_BAX_COOKIES_DIRECTORY=/srv/site/Data/Cookies/\n"
                              "KEL_BAX_USERS_DATA_FILENAME=users\n"
                              "KEL_BAX_INVITED_USERS_DATA_FILENAME=invited.users\n"
                              "KEL_BAX_REQUESTING_USERS_DATA_FILENAME=requesting.users\n"
                              "KEL_BAX_LOCKED_USERS_DATA_FILENAME=locked.users\n"
                              "KEL_BAX_PROJECT_NAME=Projeto\n"
                              "KEL_BAX_DEFAULT_ENCODING_ALGORITHM=6\n";
  options_.defaultEncodingAlgorithm = kelBaxDes;
  options_.projectName = "Other";
  ASSERT_EQ(read(content), kelBaxOk);
  EXPECT_EQ(options_.administratorUserIdentifier, 1001u);
  EXPECT_EQ(options_.privateRootDirectory, "/srv/site/");
  EXPECT_EQ(options_.dataDirectory, "/srv/site/Data/");
  EXPECT_EQ(options_.cookiesDirectory, "/srv/site/Data/Cookies/");
  EXPECT_EQ(options_.usersDataFilename, "users");
  EXPECT_EQ(options_.invitedUsersDataFilename, "invited.users");
  EXPECT_EQ(options_.requestingUsersDataFilename, "requesting.users");
  EXPECT_EQ(options_.lockedUsersDataFilename, "locked.users");
  EXPECT_EQ(options_.projectName, "Projeto");
  EXPECT_EQ(options_.defaultEncodingAlgorithm, kelBaxSha512);
}

// The blank ends the value and the rest of the line is dropped without an error, so a project name
// of two words is cut rather than refused.
TEST_F(kelBaxConfigurationTest, ValueEndsAtTheFirstBlank) {
  ASSERT_EQ(read("KEL_BAX_PROJECT_NAME=My Project\n"), kelBaxOk);
  EXPECT_EQ(options_.projectName, "My");
}

// The key starts after the run of "=" and ends at the next one. The three blanks before the value
// are skipped and the first blank after it ends it, which leaves "Spaced".
TEST_F(kelBaxConfigurationTest, LeadingBlanksOfTheValueAndLeadingEqualsOfTheKeyAreSkipped) {
  ASSERT_EQ(read("==KEL_BAX_PROJECT_NAME=   Spaced  out\n"), kelBaxOk);
  EXPECT_EQ(options_.projectName, "Spaced");
}

TEST_F(kelBaxConfigurationTest, ValueMayHoldFurtherEqualsSigns) {
  // "=" is not a path character, so the whole value, equals signs included, reaches the check.
  EXPECT_EQ(read("KEL_BAX_USERS_DATA_FILENAME=a=b\n"), kelBaxInvalidFileName);
  // Only the "=" signs before a key are skipped. Here the first one ends the key and the second
  // belongs to the value, which is therefore "=5" and not the accepted "5".
  EXPECT_EQ(read("KEL_BAX_DEFAULT_ENCODING_ALGORITHM==5\n"), kelBaxUnsupportedAlgorithm);
}

TEST_F(kelBaxConfigurationTest, LastLineWins) {
  ASSERT_EQ(read("KEL_BAX_DATA_DIRECTORY=/first/\nKEL_BAX_DATA_DIRECTORY=/second/\n"), kelBaxOk);
  EXPECT_EQ(options_.dataDirectory, "/second/");
}

// A final line needs no newline as long as it has a value; without one the same ending is refused,
// as the table of refused lines shows.
TEST_F(kelBaxConfigurationTest, LastLineWithoutNewlineIsRead) {
  ASSERT_EQ(read("KEL_BAX_USERS_DATA_FILENAME=people"), kelBaxOk);
  EXPECT_EQ(options_.usersDataFilename, "people");
}

// An empty number is accepted as 0, unlike an empty directory, file name or algorithm, which the
// table of refused lines expects to fail.
TEST_F(kelBaxConfigurationTest, EmptyAdministratorIdentifierIsZero) {
  ASSERT_EQ(read("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=\n"), kelBaxOk);
  EXPECT_EQ(options_.administratorUserIdentifier, 0u);
}

// This is 2^64 - 1, the top of the 64-bit range. One more, 18446744073709551616, is refused in the
// table of refused lines instead of wrapping round to 0.
TEST_F(kelBaxConfigurationTest, LargestAdministratorIdentifier) {
  ASSERT_EQ(read("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=18446744073709551615\n"), kelBaxOk);
  EXPECT_EQ(options_.administratorUserIdentifier, UINT64_MAX);
}

// An error does not undo what was read: the line before the bad one keeps its effect, and the line
// after it is not applied, so the users file name is still the default.
TEST_F(kelBaxConfigurationTest, StopsAtTheFirstBadLine) {
  ASSERT_EQ(read("KEL_BAX_DATA_DIRECTORY=/kept/\nUNKNOWN=1\nKEL_BAX_USERS_DATA_FILENAME=unread\n"),
            kelBaxInvalidConfigurationOption);
  EXPECT_EQ(options_.dataDirectory, "/kept/");
  EXPECT_EQ(options_.usersDataFilename, "users");
}

TEST_F(kelBaxConfigurationTest, LongCommentStaysOneComment) {
  // Cut into pieces, the tail would be read as a setting line of its own.
  const std::string comment = "#" + std::string(3000, 'x') + "KEL_BAX_PROJECT_NAME=Injected\n";
  ASSERT_EQ(read(comment + "KEL_BAX_USERS_DATA_FILENAME=after\n"), kelBaxOk);
  EXPECT_EQ(options_.projectName, "Projeto");
  EXPECT_EQ(options_.usersDataFilename, "after");
}

TEST_F(kelBaxConfigurationTest, LongCommentOfExactlyOneBufferStaysOneComment) {
  // The "#" and 2046 fillers make 2047 characters, what a 2048-byte buffer holds beside its
  // terminator. A reader working in such pieces would start the next one exactly at the injected
  // key.
  const std::string comment = "#" + std::string(2046, 'x') + "KEL_BAX_PROJECT_NAME=Injected\n";
  ASSERT_EQ(read(comment), kelBaxOk);
  EXPECT_EQ(options_.projectName, "Projeto");
}

TEST_F(kelBaxConfigurationTest, LongIgnoredRemainderStaysPartOfItsLine) {
  // Whatever follows the first blank is ignored, however long; cut into pieces, the text after
  // 2047 characters would be read as a setting line of its own.
  std::string line = "KEL_BAX_PROJECT_NAME=Short ";
  // The start is 27 characters long, so 2020 fillers bring it to 2047 and the injected setting
  // begins right at the cut.
  line += std::string(2047 - line.size(), 'x') + "KEL_BAX_DATA_DIRECTORY=/injected/\n";
  ASSERT_EQ(read(line + "KEL_BAX_USERS_DATA_FILENAME=after\n"), kelBaxOk);
  EXPECT_EQ(options_.projectName, "Short");
  EXPECT_EQ(options_.dataDirectory, defaultDataDirectory);
  EXPECT_EQ(options_.usersDataFilename, "after");
}

// There is no separate error for length: an overlong value gives the error of its own field, and
// an overlong key the one for an unknown option.
TEST_F(kelBaxConfigurationTest, LongSettingFailsItsOwnCheck) {
  EXPECT_EQ(read("KEL_BAX_PROJECT_NAME=" + std::string(3000, 'P') + "\n"), kelBaxInvalidProjectName);
  EXPECT_EQ(read("KEL_BAX_UNKNOWN_KEY" + std::string(3000, 'K') + "=1\n"), kelBaxInvalidConfigurationOption);
}

TEST_F(kelBaxConfigurationTest, DirectoryLengthLimits) {
  // The slash and 1023 letters make 1024 characters, the longest path accepted. The extra "d"
  // below makes 1025, which is refused.
  const std::string longest = "/" + std::string(1023, 'd');
  ASSERT_EQ(read("KEL_BAX_DATA_DIRECTORY=" + longest + "\n"), kelBaxOk);
  EXPECT_EQ(options_.dataDirectory, longest);
  EXPECT_EQ(read("KEL_BAX_DATA_DIRECTORY=" + longest + "d\n"), kelBaxInvalidFilePath);
}

// The peak grows only with what a reading keeps; every case runs in a process of its own under
// ctest, so no earlier peak hides this one.
long peakResidentKilobytes() {
  // Linux reports ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
  // is freed, so only the difference between two calls says something about the work in between.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 32 MiB leaves room for ordinary allocations yet is an eighth of the 256 MiB hole used below, so
// a reader that stored such a line would go well past it.
constexpr long kelBaxMostKilobytesAReadingMayKeep = 32 * 1024;

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class kelBaxConfigurationDeviceTest : public kelBaxConfigurationTest,
                                      public ::testing::WithParamInterface<const char *> {};

TEST_P(kelBaxConfigurationDeviceTest, IsRefusedUnread) {
  // Read as files, the first would give the defaults and the second would never end a line.
  const long before = peakResidentKilobytes();
  EXPECT_EQ(KelBaxGetConfigurationOptionsValues(GetParam(), &options_), kelBaxCouldNotOpenFile);
  EXPECT_LT(peakResidentKilobytes() - before, kelBaxMostKilobytesAReadingMayKeep) << "kilobytes more at the peak";
}

INSTANTIATE_TEST_SUITE_P(Devices, kelBaxConfigurationDeviceTest, ::testing::Values("/dev/null", "/dev/zero"),
                         [](const ::testing::TestParamInfo<const char *> &named) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so the part with the slashes is skipped: "/dev/null" becomes
                           // "null".
                           return std::string(named.param + std::strlen("/dev/"));
                         });

// Links as such are not refused; what counts is the file they lead to.
TEST_F(kelBaxConfigurationTest, SymbolicLinkToAFileIsFollowed) {
  const std::string target = write("KEL_BAX_PROJECT_NAME=Linked\n", "real.cfg");
  std::filesystem::create_symlink(target, directory_ / "link.cfg");
  ASSERT_EQ(KelBaxGetConfigurationOptionsValues((directory_ / "link.cfg").c_str(), &options_), kelBaxOk);
  EXPECT_EQ(options_.projectName, "Linked");
}

// A line far longer than memory should hold for it: the start of the line, a run of NUL bytes (a
// hole in a sparse file, so the test writes almost nothing) and the end of the line.
struct longLineCase {
  // Also becomes the suffix of the test name, so it has to be unique in the table and free of
  // blanks and punctuation.
  const char *name;
  // Written before the hole. It may be empty, and then the line begins with NUL bytes.
  const char *start;
  // Follows the hole on the same line and has to close it with a newline, because the test appends
  // a further setting directly behind it.
  const char *end;
  kelBaxErrorType expected;
  // The project name expected afterwards: the default, unless the start of the line sets one.
  const char *projectName;
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const longLineCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class kelBaxConfigurationLongLineTest : public kelBaxConfigurationTest,
                                        public ::testing::WithParamInterface<longLineCase> {};

TEST_P(kelBaxConfigurationLongLineTest, IsJudgedWithoutBeingKept) {
  constexpr std::uintmax_t holeSize = std::uintmax_t{256} << 20;
  const longLineCase &c = GetParam();
  const std::string path = write(c.start);
  // Growing a file fills the new part with zeros, and where the file system supports holes they
  // take no disk space. For the start "#" the new size is 1 + 268435456 bytes.
  std::filesystem::resize_file(path, std::strlen(c.start) + holeSize);
  // Append mode is needed twice over: it puts the end behind the hole, and it keeps the stream
  // from truncating the file that was just grown.
  std::ofstream(path, std::ios::binary | std::ios::app) << c.end << "KEL_BAX_USERS_DATA_FILENAME=after\n";

  // Measured after the file is built, so that the memory used for building it is not charged to
  // the reader.
  const long before = peakResidentKilobytes();
  EXPECT_EQ(KelBaxGetConfigurationOptionsValues(path.c_str(), &options_), c.expected);
  EXPECT_LT(peakResidentKilobytes() - before, kelBaxMostKilobytesAReadingMayKeep) << "kilobytes more at the peak";
  EXPECT_EQ(options_.projectName, c.projectName);
  // The appended setting tells whether reading went on. After an accepted line it has to take
  // effect; after a refused one the reader stops and the default stays.
  EXPECT_EQ(options_.usersDataFilename, c.expected == kelBaxOk ? "after" : "users");
}

// In the first two cases the hole lies in text that is ignored, after "#" or after the blank that
// ends "Short", so the line passes and the setting at its end must not count. In the others the
// NUL bytes fall into the value, into the key, or make up a line without "=", and the line is
// refused with the matching error.
INSTANTIATE_TEST_SUITE_P(
    Lines, kelBaxConfigurationLongLineTest,
    ::testing::Values(longLineCase{"Comment", "#", "KEL_BAX_PROJECT_NAME=Injected\n", kelBaxOk, "Projeto"},
                      longLineCase{"IgnoredRemainder", "KEL_BAX_PROJECT_NAME=Short ", "KEL_BAX_PROJECT_NAME=Injected\n",
                                   kelBaxOk, "Short"},
                      longLineCase{"Value", "KEL_BAX_DATA_DIRECTORY=/", "/\n", kelBaxInvalidFilePath, "Projeto"},
                      longLineCase{"Key", "KEL_BAX_", "=1\n", kelBaxInvalidConfigurationOption, "Projeto"},
                      longLineCase{"NoEqualsSign", "", "\n", kelBaxInvalidConfigurationOption, "Projeto"}),
    [](const ::testing::TestParamInfo<longLineCase> &named) { return std::string(named.param.name); });

// Length alone does not decide: 3000 zeros before 1001 still give 1001, and the same zeros before
// "1x" fail because of the letter.
TEST_F(kelBaxConfigurationTest, LeadingZerosOfALongIdentifierChangeNothing) {
  ASSERT_EQ(read("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=" + std::string(3000, '0') + "1001\n"), kelBaxOk);
  EXPECT_EQ(options_.administratorUserIdentifier, 1001u);
  EXPECT_EQ(read("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=" + std::string(3000, '0') + "1x\n"), kelBaxInvalidUserId);
  // With the zeros behind the 1 the number really is too large for 64 bits, so it is refused as an
  // overflow.
  EXPECT_EQ(read("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=1" + std::string(3000, '0') + "\n"), kelBaxInvalidUserId);
}

struct lineCase {
  // The whole file, not just one line, so a case also decides whether its last line ends in a
  // newline.
  const char *content;
  kelBaxErrorType expected;
};

void PrintTo(const lineCase &c, std::ostream *out) { KelBaxPrintCaseText(c.content, out); }

class kelBaxConfigurationLineTest : public kelBaxConfigurationTest, public ::testing::WithParamInterface<lineCase> {};

TEST_P(kelBaxConfigurationLineTest, Judged) { EXPECT_EQ(read(GetParam().content), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Lines, kelBaxConfigurationLineTest,
    ::testing::Values(lineCase{"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=12x\n", kelBaxInvalidUserId},
                      lineCase{"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=-1\n", kelBaxInvalidUserId},
                      lineCase{"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=18446744073709551616\n", kelBaxInvalidUserId},
                      lineCase{"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=12\r\n", kelBaxInvalidUserId},
                      lineCase{"KEL_BAX_PRIVATE_ROOT_DIRECTORY=\n", kelBaxInvalidFilePath},
                      lineCase{"KEL_BAX_DATA_DIRECTORY=\n", kelBaxInvalidFilePath},
                      lineCase{"KEL_BAX_DATA_DIRECTORY=   \n", kelBaxInvalidFilePath},
                      lineCase{"KEL_BAX_DATA_DIRECTORY=", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_DATA_DIRECTORY=   ", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_COOKIES_DIRECTORY=/a:b/\n", kelBaxInvalidFilePath},
                      lineCase{"KEL_BAX_DATA_DIRECTORY=/data/\r\n", kelBaxInvalidFilePath},
                      lineCase{"KEL_BAX_USERS_DATA_FILENAME=\n", kelBaxInvalidFileName},
                      lineCase{"KEL_BAX_INVITED_USERS_DATA_FILENAME=in\tvited\n", kelBaxInvalidFileName},
                      lineCase{"KEL_BAX_REQUESTING_USERS_DATA_FILENAME=r\r\n", kelBaxInvalidFileName},
                      lineCase{"KEL_BAX_LOCKED_USERS_DATA_FILENAME=l\xe9\n", kelBaxInvalidFileName},
                      lineCase{"KEL_BAX_PROJECT_NAME=Proj3to\n", kelBaxInvalidProjectName},
                      lineCase{"KEL_BAX_PROJECT_NAME=Projeto\r\n", kelBaxInvalidProjectName},
                      lineCase{"KEL_BAX_PROJECT_NAME=abcdefghijklmnopqrstuvwxyzABCDEFG\n", kelBaxInvalidProjectName},
                      lineCase{"KEL_BAX_DEFAULT_ENCODING_ALGORITHM=2\n", kelBaxUnsupportedAlgorithm},
                      lineCase{"KEL_BAX_DEFAULT_ENCODING_ALGORITHM=kelbaxsha512\n", kelBaxUnsupportedAlgorithm},
                      lineCase{"KEL_BAX_DEFAULT_ENCODING_ALGORITHM=6\r\n", kelBaxUnsupportedAlgorithm},
                      lineCase{"KEL_BAX_DEFAULT_ENCODING_ALGORITHM=\n", kelBaxUnsupportedAlgorithm},
                      lineCase{"kel_bax_data_directory=/x/\n", kelBaxInvalidConfigurationOption},
                      lineCase{" KEL_BAX_DATA_DIRECTORY=/x/\n", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_DATA_DIRECTORY =/x/\n", kelBaxInvalidConfigurationOption},
                      lineCase{"   \n", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_DATA_DIRECTORY\n", kelBaxInvalidConfigurationOption},
                      lineCase{"===\n", kelBaxInvalidConfigurationOption},
                      lineCase{"\r\n", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_UID=5\n", kelBaxInvalidConfigurationOption},
                      lineCase{"KEL_BAX_SMTP_RELAY_HOST=\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_SMTP_RELAY_HOST=relay\r\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_SMTP_RELAY_PORT=\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_SMTP_RELAY_PORT=025\r\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_SMTP_RELAY_PORT=100000\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_SENDER_ADDRESS=\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_WEB_BASE_URL=\n", kelBaxInvalidConfigurationFile},
                      lineCase{"KEL_BAX_WEB_BASE_URL=HTTP://example.org/\n", kelBaxInvalidConfigurationFile},
                      lineCase{"kel_bax_smtp_relay_host=relay\n", kelBaxInvalidConfigurationOption}));

TEST_F(kelBaxConfigurationTest, SiteSettingsDefaultToTheBuildAndFollowTheFile) {
  ASSERT_EQ(read("# nothing of the site\n"), kelBaxOk);
  EXPECT_EQ(options_.smtpRelayHost, kelBaxSmtpRelayHost);
  EXPECT_EQ(options_.smtpRelayPort, kelBaxSmtpRelayPort);
  EXPECT_EQ(options_.senderAddress, kelBaxSenderAddress);
  EXPECT_EQ(options_.webBaseUrl, kelBaxWebBaseUrl);
  ASSERT_EQ(read("KEL_BAX_SMTP_RELAY_HOST=relay.example.org\nKEL_BAX_SMTP_RELAY_PORT=00587 trailing\n"
                 "KEL_BAX_SENDER_ADDRESS=accounts@example.org\nKEL_BAX_WEB_BASE_URL=https://example.org/a=b/"),
            kelBaxOk);
  EXPECT_EQ(options_.smtpRelayHost, "relay.example.org");
  EXPECT_EQ(options_.smtpRelayPort, 587);
  EXPECT_EQ(options_.senderAddress, "accounts@example.org");
  EXPECT_EQ(options_.webBaseUrl, "https://example.org/a=b/");
  // A record read before keeps nothing of the site into the next reading.
  ASSERT_EQ(read("\n"), kelBaxOk);
  EXPECT_EQ(options_.smtpRelayHost, kelBaxSmtpRelayHost);
  EXPECT_EQ(options_.webBaseUrl, kelBaxWebBaseUrl);
}

TEST_F(kelBaxConfigurationTest, NulByteInsideAValueFailsItsCheck) {
  // The length is passed explicitly because a string built from the bare literal would stop at the
  // NUL and hold only "us" as the value.
  EXPECT_EQ(read(std::string("KEL_BAX_USERS_DATA_FILENAME=us\0ers\n", 36)), kelBaxInvalidFileName);
}

struct algorithmCase {
  // The text after the "=": either the name of the enumerator or its number, both given as
  // strings.
  const char *word;
  kelBaxCryptAlgorithmType expected;
};

void PrintTo(const algorithmCase &c, std::ostream *out) { KelBaxPrintCaseText(c.word, out); }

class kelBaxConfigurationAlgorithmTest : public kelBaxConfigurationTest,
                                         public ::testing::WithParamInterface<algorithmCase> {};

TEST_P(kelBaxConfigurationAlgorithmTest, WordAndNumberGiveTheSameMethod) {
  // 99 is none of the methods in the table, so a match afterwards cannot be a value left over from
  // before the reading.
  options_.defaultEncodingAlgorithm = static_cast<kelBaxCryptAlgorithmType>(99);
  ASSERT_EQ(read(std::string("KEL_BAX_DEFAULT_ENCODING_ALGORITHM=") + GetParam().word + "\n"), kelBaxOk);
  EXPECT_EQ(options_.defaultEncodingAlgorithm, GetParam().expected);
}

// Each method appears twice, by word and by number, and both have to give the same enumerator. The
// words are case-sensitive: the table of refused lines has "kelbaxsha512", and also the number 2,
// which lies between accepted ones.
INSTANTIATE_TEST_SUITE_P(Words, kelBaxConfigurationAlgorithmTest,
                         ::testing::Values(algorithmCase{"kelBaxDes", kelBaxDes}, algorithmCase{"0", kelBaxDes},
                                           algorithmCase{"kelBaxMd5", kelBaxMd5}, algorithmCase{"1", kelBaxMd5},
                                           algorithmCase{"kelBaxSha256", kelBaxSha256},
                                           algorithmCase{"5", kelBaxSha256},
                                           algorithmCase{"kelBaxSha512", kelBaxSha512},
                                           algorithmCase{"6", kelBaxSha512}));

} // namespace
