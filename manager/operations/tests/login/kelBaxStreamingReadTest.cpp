// The users file read through one bounded buffer: the line reader, the two-pass visit of the
// listings, and the login that reads no further than its account.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kelBaxAuthentication.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxDescriptor.h"
#include "kelBaxGetUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreTestSupport.h"

namespace {

struct lineCase {
  const char *name;
  std::string content;
};

void PrintTo(const lineCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class kelBaxLineReaderTest : public kelBaxDataDirectoryTest,
                             public ::testing::WithParamInterface<std::tuple<lineCase, std::size_t>> {};

// Every chunk size gives the lines that splitting the whole content gives, each at its offset, and
// tells of each whether it holds a zero byte.
TEST_P(kelBaxLineReaderTest, GivesTheLinesOfTheWholeFileWhateverTheChunk) {
  const auto &[c, chunkSize] = GetParam();
  writeFile("lines", c.content);
  const std::vector<std::string_view> expected = KelBaxSplitLines(c.content);
  kelBaxLineReader reader(chunkSize);
  ASSERT_EQ(reader.open(path("lines")), kelBaxOk);
  std::vector<std::string> lines;
  std::vector<std::uint64_t> offsets;
  for (bool atEnd = false;;) {
    std::string_view line;
    ASSERT_EQ(reader.next(&line, &atEnd), kelBaxOk);
    if (atEnd)
      break;
    lines.emplace_back(line);
    offsets.push_back(reader.lineOffset());
    EXPECT_EQ(reader.lineHoldsZero(), line.find('\0') != std::string_view::npos) << lines.size() - 1;
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(lines[index], expected[index]) << index;
    EXPECT_EQ(offsets[index], static_cast<std::uint64_t>(expected[index].data() - c.content.data())) << index;
  }
  // Going back to any line gives the same lines from there on.
  for (std::size_t index = lines.size(); index-- > 0;) {
    ASSERT_EQ(reader.seek(offsets[index]), kelBaxOk);
    for (std::size_t following = index; following < lines.size(); ++following) {
      std::string_view line;
      bool atEnd = true;
      ASSERT_EQ(reader.next(&line, &atEnd), kelBaxOk);
      ASSERT_FALSE(atEnd);
      EXPECT_EQ(line, lines[following]) << index << " " << following;
      EXPECT_EQ(reader.lineHoldsZero(), line.find('\0') != std::string_view::npos) << index << " " << following;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, kelBaxLineReaderTest,
    ::testing::Combine(::testing::Values(lineCase{"empty", ""}, lineCase{"one line without newline", "abc"},
                                         lineCase{"one line with newline", "abc\n"}, lineCase{"empty lines", "\n\n\n"},
                                         lineCase{"mixed", "a\n\nbcdefgh\nij\nklmnopqrstuvwxyz"},
                                         lineCase{"line longer than any chunk",
                                                  std::string(5000, 'x') + "\ny\n" + std::string(3000, 'z')},
                                         lineCase{"zero bytes", std::string("a\0b\nc\n\0\n\0\0x\nplain\nend\0", 22)},
                                         lineCase{"zero byte far into a long line",
                                                  "ab\n" + std::string(6000, 'x') + std::string(1, '\0') + "y\nz"}),
                       ::testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096},
                                         kelBaxLineReader::kelBaxDefaultChunkSize)));

TEST_F(kelBaxDataDirectoryTest, LineReaderOfAMissingFile) {
  kelBaxLineReader reader;
  EXPECT_EQ(reader.open(path("absent")), kelBaxCouldNotOpenFile);
  std::string_view line;
  bool atEnd = false;
  EXPECT_EQ(reader.next(&line, &atEnd), kelBaxCouldNotOpenFile);
}

// A users file of count accounts, id 0 to count - 1, with fields that differ from line to line.
std::string usersFile(std::size_t count, const std::string &last = "") {
  std::string content;
  for (std::size_t id = 0; id < count; ++id)
    content += std::to_string(id) + ":user.n" + std::string(id % 7, 'x') + ":" + std::string(id % 50, 'p') + ":" +
               std::to_string(id % 4) + ":User Number " + std::to_string(id) + ":u" + std::to_string(id) + "@x.org" +
               (id + 1 < count || !last.empty() ? "\n" : "");
  return content + last;
}

// Visits the accounts of even id, noting what it was given and when.
class evenAccounts final : public kelBaxUserVisitor {
public:
  bool KelBaxWants(const kelBaxUserLineView &account) override { return account.userId % 2 == 0; }
  void KelBaxBegin() override {
    EXPECT_TRUE(visited.empty()) << "begin comes before every visit";
    ++begun;
  }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    EXPECT_EQ(begun, 1);
    kelBaxUserDataType record;
    KelBaxCopyUserLineView(account, &record);
    visited.push_back(record);
  }
  int begun = 0;
  std::vector<kelBaxUserDataType> visited;
};

struct visitCase {
  const char *name;
  std::size_t chunkSize;
  std::size_t holdLimit;
};

void PrintTo(const visitCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class kelBaxVisitUsersTest : public kelBaxDataDirectoryTest, public ::testing::WithParamInterface<visitCase> {};

// Whether the wanted lines are all kept during the check or the file is read again from the first
// one that was not, the visits are those of the whole list, in file order.
TEST_P(kelBaxVisitUsersTest, VisitsTheWantedAccountsOfTheWholeFileInOrder) {
  writeFile("users", usersFile(300));
  std::vector<kelBaxUserDataType> all;
  ASSERT_EQ(KelBaxGetUsers(&all, &configuration_), kelBaxOk);
  evenAccounts visitor;
  ASSERT_EQ(KelBaxVisitUsers(&configuration_, visitor, GetParam().chunkSize, GetParam().holdLimit), kelBaxOk);
  EXPECT_EQ(visitor.begun, 1);
  ASSERT_EQ(visitor.visited.size(), 150u);
  for (std::size_t index = 0; index < visitor.visited.size(); ++index) {
    const kelBaxUserDataType &expected = all[index * 2];
    const kelBaxUserDataType &actual = visitor.visited[index];
    EXPECT_EQ(actual.userId, expected.userId);
    EXPECT_EQ(actual.nickname, expected.nickname);
    EXPECT_EQ(actual.password, expected.password);
    EXPECT_EQ(actual.profile, expected.profile);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.email, expected.email);
  }
}

// A bad line anywhere, the last one included, fails the visit before it begins.
TEST_P(kelBaxVisitUsersTest, ABadLineAnywhereFailsBeforeAnyVisit) {
  for (const std::string &bad : {std::string("this is no account"), std::string("9:b::2:B\n"), std::string("\n")}) {
    writeFile("users", usersFile(300, bad));
    evenAccounts visitor;
    EXPECT_EQ(KelBaxVisitUsers(&configuration_, visitor, GetParam().chunkSize, GetParam().holdLimit),
              kelBaxUserFileCorrupted)
        << bad;
    EXPECT_EQ(visitor.begun, 0);
    EXPECT_TRUE(visitor.visited.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, kelBaxVisitUsersTest,
                         ::testing::Values(visitCase{"everything held", 1024 * 1024, 1024 * 1024},
                                           visitCase{"nothing held", 1024 * 1024, 0},
                                           visitCase{"one line held", 64, 80},
                                           visitCase{"some held small chunks", 16, 4000},
                                           visitCase{"some held large chunk", 1024 * 1024, 4000}));

TEST_F(kelBaxDataDirectoryTest, VisitUsersOfAnEmptyAndOfAMissingFile) {
  writeFile("users", "");
  evenAccounts visitor;
  EXPECT_EQ(KelBaxVisitUsers(&configuration_, visitor), kelBaxOk);
  EXPECT_EQ(visitor.begun, 1) << "an empty file is a good one";
  std::filesystem::remove(path("users"));
  evenAccounts other;
  EXPECT_EQ(KelBaxVisitUsers(&configuration_, other), kelBaxCouldNotOpenFile);
  EXPECT_EQ(other.begun, 0);
  EXPECT_EQ(KelBaxVisitUsers(nullptr, other), kelBaxNullPointer);
}

// The users file is a pipe whose writer sends the lines up to the account and a broken line, then
// holds it open. A login that read past its account would wait for the rest of the file.
TEST_F(kelBaxDataDirectoryTest, LoginReadsNoFurtherThanTheAccount) {
  kelBaxSecret password;
  password.assign("adminPass1");
  std::string encoding;
  ASSERT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &encoding), kelBaxOk);
  writeFile("requesting.users", "");
  ASSERT_EQ(mkfifo(path("users").c_str(), 0600), 0);

  std::mutex mutex;
  std::condition_variable changed;
  bool loginReturned = false;
  bool writerClosed = false;
  std::thread writer([&] {
    const int descriptor = open(path("users").c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
      return;
    const std::string head = "0:first.user::1:First User:f@x\n1:admin.user:" + encoding +
                             ":1:Admin User:admin@example.org\nthis line is broken\n";
    KelBaxWriteAll(descriptor, head);
    std::unique_lock<std::mutex> lock(mutex);
    // Bounded, so that a login that waits for the end of the file fails the test instead of hanging.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return loginReturned; });
    close(descriptor);
    writerClosed = true;
  });

  kelBaxUserDataType account;
  password.assign("adminPass1");
  const kelBaxErrorType result = KelBaxLogin("admin.user", &password, &configuration_, &account);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(writerClosed) << "the login waited for lines after the account";
    loginReturned = true;
  }
  changed.notify_all();
  // Should the login not have opened the pipe at all, this frees the writer from its open.
  const int unblock = open(path("users").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (unblock >= 0)
    close(unblock);
  EXPECT_EQ(result, kelBaxOk);
  EXPECT_EQ(account.userId, 1u);
  EXPECT_EQ(account.email, "admin@example.org");
}

} // namespace
