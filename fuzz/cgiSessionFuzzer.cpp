// The session check on any session file and Cookie header, judged against a plain reading of the
// session file's layout; then a session just created must check out.
//
// Input: the session name, the Cookie header, the remote address, the clock and the lifetime,
// separated by zero bytes; whatever follows the fifth zero byte is the session file (none when
// there is no fifth zero byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "kelBaxFuzzSupport.h"
#include "vyCgiInternal.h"
#include "vycgi.h"

namespace {

std::time_t fuzzedNow = 0;
std::time_t fuzzedClock() { return fuzzedNow; }

constexpr std::size_t valueLength = 64;

// The file: a 32-bit expiry in the host's order, the value in 65 bytes ended by a zero byte, and
// the address ended by a zero byte.
struct expectedCheck {
  bool valid = false;
  bool kept = false; // only a wrong value leaves the file: anyone may present one
};
expectedCheck expectedOutcome(const std::string &file, const char *presented, const std::string &address) {
  if (file.size() < 4 + valueLength + 1)
    return {};
  std::int32_t expiry = 0;
  std::memcpy(&expiry, file.data(), 4);
  const std::size_t valueEnd = file.find('\0', 4);
  if (valueEnd >= 4 + valueLength + 1 || valueEnd == 4)
    return {};
  const std::size_t addressEnd = file.find('\0', 4 + valueLength + 1);
  if (addressEnd == std::string::npos || fuzzedNow > expiry)
    return {};
  if (file.substr(4, valueEnd - 4) != presented)
    return {false, true};
  const bool sameAddress = file.substr(4 + valueLength + 1, addressEnd - (4 + valueLength + 1)) == address;
  return {sameAddress, sameAddress};
}

// What vyCgiGetSpecificCookie would hand over: the first cookie of that name, when it fits.
const char *presentedValue(const std::string &name) {
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next)
    if (name == cookie->name)
      return std::strlen(cookie->value) <= valueLength ? cookie->value : nullptr;
  return nullptr;
}

void initialize(const std::string &cookieHeader, const std::string &address) {
  kelBaxFuzz::setEnvironment("SERVER_SOFTWARE", "kelBaxFuzz");
  kelBaxFuzz::setEnvironment("REQUEST_METHOD", "GET");
  kelBaxFuzz::setEnvironment("QUERY_STRING", "");
  kelBaxFuzz::setEnvironment("HTTP_COOKIE", cookieHeader);
  kelBaxFuzz::setEnvironment("REMOTE_ADDR", address);
  int outside = -1;
  if (vyCgiInitialize(&outside) != vyCgiSuccess || outside != 0)
    kelBaxFuzz::fail("a plain GET request was refused");
}

bool readFile(const std::string &fileName, std::string &content) {
  FILE *file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr)
    return false;
  content.clear();
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    content.append(buffer, got);
  std::fclose(file);
  return true;
}

// A name that can stand as a file of the directory and as a cookie of a Cookie header.
bool plainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.size() < 200 &&
         name.find_first_of(std::string("/=; \r\n\0", 8)) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string directory = [] {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      std::abort();
    vycgi::setClockForTesting(fuzzedClock);
    std::string path = kelBaxFuzz::scratchDirectory();
    path.pop_back();
    return path;
  }();

  const kelBaxFuzz::pieces fields(kelBaxFuzz::text(data, size), '\0');
  const std::string name(fields[0]);
  const std::string cookieHeader(fields[1]);
  const std::string address(fields[2]);
  fuzzedNow = static_cast<std::time_t>(kelBaxFuzz::number(fields[3]) % 0x100000000ull) - 0x80000000ll;
  const int lifetime = static_cast<int>(kelBaxFuzz::number(fields[4]) % 86400) + 1;
  const bool withFile = fields.size() > 5;
  std::string file;
  if (withFile) {
    const std::string_view whole = kelBaxFuzz::text(data, size);
    std::size_t start = 0;
    for (int separator = 0; separator < 5; ++separator)
      start = whole.find('\0', start) + 1;
    file = whole.substr(start);
  }

  kelBaxFuzz::clearScratchDirectory();
  initialize(cookieHeader, address);
  const std::string path = directory + "/" + name;
  const bool fileWritten = withFile && plainName(name);
  if (fileWritten)
    kelBaxFuzz::writeFile(path, file);

  const int result = vyCgiCheckCookie(directory.c_str(), name.c_str());
  if (fileWritten) {
    const char *presented = presentedValue(name);
    if (presented == nullptr) {
      if (result == vyCgiSuccess)
        kelBaxFuzz::fail("a session passed without a usable cookie");
    } else {
      const expectedCheck expected = expectedOutcome(file, presented, address);
      if ((result == vyCgiSuccess) != expected.valid)
        kelBaxFuzz::fail(expected.valid ? "a valid session was refused" : "an invalid session passed");
      if (std::filesystem::exists(path) != expected.kept)
        kelBaxFuzz::fail(expected.kept ? "a session was removed on a wrong value or after passing"
                                       : "an expired, damaged or stolen session was kept");
    }
  } else if (result == vyCgiSuccess) {
    kelBaxFuzz::fail("a session passed without a session file");
  }

  // A session created now, presented with its own value from the same address, checks out.
  if (plainName(name)) {
    kelBaxFuzz::clearScratchDirectory();
    if (vyCgiCreateCookie(directory.c_str(), name.c_str(), lifetime) != vyCgiSuccess)
      kelBaxFuzz::fail("a session could not be created in a private directory");
    std::string created;
    if (!readFile(path, created) || created.size() < 4 + valueLength + 1)
      kelBaxFuzz::fail("a created session file is missing or short");
    const std::string value = created.substr(4, valueLength);
    initialize(name + "=" + value, address);
    const int check = vyCgiCheckCookie(directory.c_str(), name.c_str());
    if (check != vyCgiSuccess)
      kelBaxFuzz::fail("a session just created does not check out");
  }
  vyCgiFreeResources();
  return 0;
}
