// Memory of vyCgiInitialize on large bodies. Each request runs in a forked child, so that its
// peak resident size and its address-space limit are its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vyCgiBuildSettings.h"
#include "vyCgiTestSupport.h"
#include "vycgi.h"
#include "kelBaxTestCaseNames.h"
#include "kelBaxTestChild.h"

namespace {

using vycgitest::CgiTest;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory in quarantine and reserves a huge shadow: neither a peak nor
// an address-space limit means anything there.
constexpr bool measurable = false;
#else
constexpr bool measurable = true;
#endif

constexpr long long mebibyte = 1024 * 1024;
// The test bodies are as large as the maximum; a build with a far larger one skips them.
constexpr bool maximumFitsATest = VY_CGI_MAXIMUM_BODY_SIZE <= 256 * mebibyte;

class MemoryTest : public CgiTest {
protected:
  // Writes piece again and again, cut at length bytes, without holding the body in memory.
  void writeBody(const std::string &piece, long long length) {
    std::ofstream out(bodyFile_, std::ios::binary | std::ios::trunc);
    std::string block;
    while (block.size() < 65536)
      block += piece;
    for (long long written = 0; written < length;) {
      const long long part = std::min<long long>(static_cast<long long>(block.size()), length - written);
      out.write(block.data(), part);
      written += part;
    }
  }

  static void setPost(long long length, const char *cookies = "") {
    setVariables({{"SERVER_SOFTWARE", "test"},
                  {"REQUEST_METHOD", "POST"},
                  {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                  {"CONTENT_LENGTH", std::to_string(length)},
                  {"HTTP_COOKIE", cookies}});
  }

  // Runs vyCgiInitialize on the body file in a child; the child's exit status is what report
  // makes of the result, and the peak is the child's largest resident size.
  template <typename Report> kelBaxTestChildResult initializeInChild(Report report, rlim_t addressSpaceGrowth = 0) {
    return KelBaxTestRunInChild([&] {
      const int discard = ::open("/dev/null", O_WRONLY);
      ::dup2(discard, STDOUT_FILENO);
      if (std::freopen(bodyFile_.c_str(), "r", stdin) == nullptr)
        return 120;
      if (addressSpaceGrowth != 0) {
        unsigned long pages = 0;
        std::FILE *statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
          return 121;
        std::fclose(statm);
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + addressSpaceGrowth;
        const struct rlimit bound = {limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0)
          return 122;
      }
      int flag = -1;
      const vyCgiErrorType result = vyCgiInitialize(&flag);
      return report(result);
    });
  }

  // The peak of a child that reads a tiny request: what every child costs anyway.
  long long baselinePeak() {
    writeBody("a=1", 3);
    setPost(3);
    const kelBaxTestChildResult outcome =
        initializeInChild([](vyCgiErrorType result) { return static_cast<int>(result); });
    EXPECT_EQ(outcome.exitCode(), vyCgiSuccess);
    return outcome.peakBytes;
  }
};

struct LargeBodyCase {
  const char *name;
  const char *piece; // repeated to fill the body; empty: VY_CGI_MAXIMUM_FORM_FIELDS long fields
  long long length;  // of the body and of CONTENT_LENGTH
  vyCgiErrorType expected;
  long long bodyShare; // the bound is bodyShare times the length, plus a fixed allowance
};
void PrintTo(const LargeBodyCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class LargeBodyTest : public MemoryTest, public ::testing::WithParamInterface<LargeBodyCase> {};

// Millions of empty fields once cost a record each: a 30 MB body took more than a gigabyte.
TEST_P(LargeBodyTest, PeakMemoryStaysWithinAFewTimesTheBody) {
  if (!measurable)
    GTEST_SKIP() << "peak memory is not measurable under AddressSanitizer";
  if (!maximumFitsATest)
    GTEST_SKIP() << "the body maximum of this build is too large for a test body";
  const LargeBodyCase &c = GetParam();
  const long long baseline = baselinePeak();

  std::string piece = c.piece;
  if (piece.empty()) {
    // Rounded up, so that the body ends inside the last field and holds no more than the maximum.
    const long long fieldLength = (c.length + VY_CGI_MAXIMUM_FORM_FIELDS - 1) / VY_CGI_MAXIMUM_FORM_FIELDS;
    piece = "f=" + std::string(static_cast<std::size_t>(fieldLength - 3), 'x') + "&";
  }
  writeBody(piece, c.length);
  setPost(c.length);
  const kelBaxTestChildResult outcome =
      initializeInChild([](vyCgiErrorType result) { return static_cast<int>(result); });
  EXPECT_EQ(outcome.exitCode(), c.expected);
  RecordProperty("peakAboveBaseline", std::to_string(outcome.peakBytes - baseline));
  const long long allowance = 2 * mebibyte;
  EXPECT_LE(outcome.peakBytes - baseline, c.bodyShare * c.length + allowance)
      << "peak " << outcome.peakBytes << " bytes, baseline " << baseline << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, LargeBodyTest,
    ::testing::Values(
        // Refused on its declared length: the body is never read.
        LargeBodyCase{"EmptyFieldsAboveTheMaximum", "a=&", VY_CGI_MAXIMUM_BODY_SIZE + 1LL, vyCgiRequestBodyTooLarge, 0},
        LargeBodyCase{"EmptyFieldsAtTheMaximum", "a=&", VY_CGI_MAXIMUM_BODY_SIZE, vyCgiTooManyFormFields, 3},
        LargeBodyCase{"LongFieldsAtTheMaximum", "", VY_CGI_MAXIMUM_BODY_SIZE, vyCgiSuccess, 3}),
    [](const ::testing::TestParamInfo<LargeBodyCase> &named) { return std::string(named.param.name); });

// A failed allocation of the body buffer is no failure of the cookie list, which stays.
TEST_F(MemoryTest, FailedBodyAllocationKeepsTheCookies) {
  if (!measurable)
    GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
  if (!maximumFitsATest || VY_CGI_MAXIMUM_BODY_SIZE < 4 * mebibyte) {
    GTEST_SKIP() << "the body maximum of this build does not suit the test";
  }
  writeBody("a=1&", VY_CGI_MAXIMUM_BODY_SIZE);
  setPost(VY_CGI_MAXIMUM_BODY_SIZE, "s=1; t=2");
  const kelBaxTestChildResult outcome = initializeInChild(
      [](vyCgiErrorType result) {
        int cookies = 0;
        for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next)
          ++cookies;
        return static_cast<int>(result) * 10 + cookies;
      },
      VY_CGI_MAXIMUM_BODY_SIZE / 2);
  EXPECT_EQ(outcome.exitCode(), vyCgiMemoryAllocationError * 10 + 2);
}

} // namespace
