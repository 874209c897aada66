// The failed-login counts: the file's lines, its reader and writer, the window and the sources.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelBaxFailedLogins.h"
#include "kelBaxStoreTestSupport.h"

namespace {

using kelBaxFailedLoginsTest = kelBaxDataDirectoryTest;

// The list starts with an entry to show that success replaces what the caller had, even when there
// is nothing to read.
TEST_F(kelBaxFailedLoginsTest, AMissingFileCountsNothingAndIsNotCreated) {
  std::vector<kelBaxFailedLoginDataType> list{{"uid-9", 9}};
  ASSERT_EQ(KelBaxGetFailedLogins(&list, &configuration_), kelBaxOk);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(exists(kelBaxFailedLoginsDataFilename));
}

// The last record has the earliest time, so a reader or writer that sorted would fail. IPv6
// sources carry dashes because the colon separates the fields. The loop cuts the final newline off
// and puts it back, so both endings must read the same.
TEST_F(kelBaxFailedLoginsTest, ReadsWhatItWritesInFileOrder) {
  const std::vector<kelBaxFailedLoginDataType> written{
      {"uid-1000", 1800000000}, {"ip-2001-db8-0-1--/64", 1800000001}, {"ip-127.0.0.1", 1799999999}};
  std::string content;
  ASSERT_EQ(KelBaxFormatFailedLoginsFile(written, &content), kelBaxOk);
  EXPECT_EQ(content, "uid-1000:1800000000\nip-2001-db8-0-1--/64:1800000001\nip-127.0.0.1:1799999999\n");
  for (const std::string ending : {"", "\n"}) {
    writeFile(kelBaxFailedLoginsDataFilename, content.substr(0, content.size() - 1) + ending);
    std::vector<kelBaxFailedLoginDataType> read;
    ASSERT_EQ(KelBaxGetFailedLogins(&read, &configuration_), kelBaxOk);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t index = 0; index < read.size(); ++index) {
      EXPECT_EQ(read[index].source, written[index].source);
      EXPECT_EQ(read[index].time, written[index].time);
    }
  }
}

class kelBaxCorruptedFailedLoginsTest : public kelBaxFailedLoginsTest,
                                        public ::testing::WithParamInterface<kelBaxBadLine> {};

// The valid line before the bad one must not reach the caller: on an error the list keeps its
// earlier entry, where a missing file empties it.
TEST_P(kelBaxCorruptedFailedLoginsTest, FailsTheWholeRead) {
  writeFile(kelBaxFailedLoginsDataFilename, "uid-1:1800000000\n" + GetParam().line);
  std::vector<kelBaxFailedLoginDataType> list{{"uid-9", 9}};
  EXPECT_EQ(KelBaxGetFailedLogins(&list, &configuration_), kelBaxUserFileCorrupted);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, "uid-9");
}

// TimeTooLarge is one more than 64 bits hold. ZeroByte gives its length, 9, because a string built
// from the plain literal would end at "uid-1" and test a different fault.
INSTANTIATE_TEST_SUITE_P(Lines, kelBaxCorruptedFailedLoginsTest,
                         ::testing::Values(kelBaxBadLine{"NoTime", "uid-1\n"}, kelBaxBadLine{"EmptyTime", "uid-1:\n"},
                                           kelBaxBadLine{"EmptySource", ":1800000000\n"},
                                           kelBaxBadLine{"TimeNotANumber", "uid-1:18e8\n"},
                                           kelBaxBadLine{"TimeTooLarge", "uid-1:18446744073709551616\n"},
                                           kelBaxBadLine{"SourceTooLong", std::string(65, 'a') + ":1\n"},
                                           kelBaxBadLine{"ZeroByte", std::string("uid-1\0:1\n", 9)}));

// Each bad source follows a valid record, and content must still be untouched, so no partial text
// is handed out. The sources hold a colon, hold a newline, are empty, or are one character too
// long.
TEST(kelBaxFailedLoginsFormat, ARecordThatWouldNotReadBackIsRefused) {
  std::string content = "unchanged";
  for (const std::string &source : {std::string("ip-::1"), std::string("uid-1\n"), std::string(),
                                    std::string(kelBaxMaximumLoginSourceLength + 1, 'a')}) {
    EXPECT_EQ(KelBaxFormatFailedLoginsFile({{"uid-1", 1}, {source, 2}}, &content), kelBaxInvalidUserData) << source;
    EXPECT_EQ(content, "unchanged");
  }
}

// With a window of 900, a failure 900 seconds old no longer counts and one 899 seconds old does.
// For uid-1 that leaves the times now - 899, now and now + 5, which makes 3. At now + 900 the one
// from now has run out and only now + 5 is left. A time ahead of now needs care, since subtracting
// it from an unsigned now would wrap to a huge age.
TEST(kelBaxFailedLoginsWindow, AFailureCountsForTheWindowFromItsSecond) {
  const std::uint64_t now = 1800000000;
  const std::uint64_t window = 900;
  std::vector<kelBaxFailedLoginDataType> list{
      {"uid-1", now - window},   {"uid-1", now - window + 1}, {"uid-2", now}, {"uid-1", now}, {"uid-1", now + 5},
      {"ip-127.0.0.1", now - 1}, {"uid-10", now - window + 1}};
  // The second ahead of now (a clock set back) counts; uid-10 is not uid-1.
  EXPECT_EQ(KelBaxCountFailedLogins(list, "uid-1", now, window), 3u);
  EXPECT_EQ(KelBaxCountFailedLogins(list, "uid-2", now, window), 1u);
  EXPECT_EQ(KelBaxCountFailedLogins(list, "uid-3", now, window), 0u);
  EXPECT_EQ(KelBaxCountFailedLogins(list, "uid-1", now + window, window), 1u);
  // Pruning uses the same edge as counting: only the entry exactly 900 seconds old goes, 7 become
  // 6, and the rest keep their order.
  KelBaxPruneFailedLogins(list, now, window);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list.front().time, now - window + 1);
  EXPECT_EQ(list.back().source, "uid-10");
}

// An empty source means that the address must not be counted under any name.
struct sourceCase {
  const char *label;
  const char *address;
  std::optional<std::string> source;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of sourceCase.
void PrintTo(const sourceCase &value, std::ostream *out) { KelBaxPrintCaseText(value.label, out); }

class kelBaxLoginSourceTest : public ::testing::TestWithParam<sourceCase> {};

TEST_P(kelBaxLoginSourceTest, AnAddressCountsInOneCanonicalForm) {
  EXPECT_EQ(KelBaxLoginSourceOfAddress(GetParam().address), GetParam().source);
}

// An IPv6 address is cut to its first 64 bits and its colons become dashes: 2001:db8:0:1::5 gives
// 2001:db8:0:1::, hence ip-2001-db8-0-1--/64. For ::1 only the two colons remain, hence ip---/64.
// A zone is dropped, and an IPv4 address mapped into IPv6 counts as the IPv4 one, so a client has
// one count by either route.
INSTANTIATE_TEST_SUITE_P(
    Addresses, kelBaxLoginSourceTest,
    ::testing::Values(sourceCase{"Version4", "192.0.2.7", "ip-192.0.2.7"}, sourceCase{"Loopback6", "::1", "ip---/64"},
                      // Every address of one /64 network is one source, however it is written.
                      sourceCase{"Version6", "2001:db8:0:1::5", "ip-2001-db8-0-1--/64"},
                      sourceCase{"Version6Long", "2001:0DB8:0000:0001:ffff:0:0:9", "ip-2001-db8-0-1--/64"},
                      sourceCase{"WithZone", "fe80::1%eth0", "ip-fe80--/64"},
                      sourceCase{"Mapped", "::ffff:192.0.2.7", "ip-192.0.2.7"}, sourceCase{"Empty", "", std::nullopt},
                      sourceCase{"Name", "localhost", std::nullopt},
                      sourceCase{"Version4WithPort", "192.0.2.7:80", std::nullopt},
                      sourceCase{"Garbage", "1.2.3.4\n:5", std::nullopt},
                      sourceCase{"TooLong", "0000:0000:0000:0000:0000:0000:0000:0000:0000", std::nullopt}),
    [](const ::testing::TestParamInfo<sourceCase> &named) { return std::string(named.param.label); });

TEST(kelBaxLoginSource, ACallerCountsByHisUserId) {
  EXPECT_EQ(KelBaxLoginSourceOfUid(0), "uid-0");
  // The largest 32-bit id must come out unsigned, not as -1.
  EXPECT_EQ(KelBaxLoginSourceOfUid(4294967295u), "uid-4294967295");
}

} // namespace
