// vyCgiInitialize as a whole: the request environment, the body on standard input and the Cookie
// header, then every lookup a CGI program makes on what it parsed.
//
// Input: the request method, content type, content length, query string, Cookie header, user agent
// and remote address, separated by zero bytes; whatever follows the seventh zero byte is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelBaxFuzzSupport.h"
#include "vycgi.h"

namespace {

const char *const variables[] = {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING",
                                 "HTTP_COOKIE",    "HTTP_USER_AGENT", "REMOTE_ADDR"};
constexpr std::size_t variableCount = sizeof variables / sizeof variables[0];

void checkLookups() {
  std::size_t entries = 0;
  for (const vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next) {
    ++entries;
    const vyCgiFormEntryType *first = vyCgiFindFirstFormEntry(entry->name);
    if (first == nullptr || std::strcmp(first->name, entry->name) != 0)
      kelBaxFuzz::fail("a form entry is not found by its own name");
    char value[65];
    const vyCgiErrorType got = vyCgiGetFormStringNoNewLines(entry->name, value, sizeof value - 1);
    const bool fits = std::strlen(first->value) <= sizeof value - 1;
    if (got != (fits ? vyCgiSuccess : vyCgiFormFieldTooLong) || (fits && std::strcmp(value, first->value) != 0))
      kelBaxFuzz::fail("a form field is not copied as found");
    if (entry->next == nullptr && entry != vyCgiFormEntryLast)
      kelBaxFuzz::fail("the last form entry is not the list's end");
  }
  if (entries == 0 && vyCgiFormEntryLast != nullptr)
    kelBaxFuzz::fail("an empty form list has a last entry");

  std::size_t cookies = 0;
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next)
    ++cookies;
  std::string name(4096, '\0');
  std::string value(4096, '\0');
  std::size_t walked = 0;
  for (;;) {
    const int got = vyCgiGetCookie(name.data(), static_cast<unsigned>(name.size() - 1), value.data(),
                                   static_cast<unsigned>(value.size() - 1));
    if (got == vyCgiNoMoreCookies)
      break;
    if (got == vyCgiSuccess) {
      ++walked;
      char specific[4096];
      if (vyCgiGetSpecificCookie(name.c_str(), sizeof specific - 1, specific, sizeof specific - 1) != vyCgiSuccess)
        kelBaxFuzz::fail("a cookie read in turn is not found by its name");
      continue;
    }
    if (got != vyCgiInvalidCookieName && got != vyCgiInvalidCookieValue)
      kelBaxFuzz::fail("reading the cookies in turn gave a code outside its contract");
    return;  // a cookie too long for the buffers stops the walk where it stands
  }
  if (walked != cookies)
    kelBaxFuzz::fail("reading the cookies in turn skipped some");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string bodyFileName = [] {
    // Failure pages go to standard output: nobody reads them here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      std::abort();
    return kelBaxFuzz::scratchDirectory() + "body";
  }();

  std::string_view input = kelBaxFuzz::text(data, size);
  kelBaxFuzz::setEnvironment("SERVER_SOFTWARE", "kelBaxFuzz");
  for (std::size_t index = 0; index < variableCount; ++index) {
    const std::size_t end = input.find('\0');
    kelBaxFuzz::setEnvironment(variables[index], input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  kelBaxFuzz::writeFile(bodyFileName, input);
  if (std::freopen(bodyFileName.c_str(), "rb", stdin) == nullptr)
    std::abort();

  int outside = -1;
  const vyCgiErrorType result = vyCgiInitialize(&outside);
  if (outside != 0)
    kelBaxFuzz::fail("a request with a server was taken for a run outside one");
  switch (result) {
  case vyCgiSuccess:
    checkLookups();
    break;
  case vyCgiInputOutputError:
  case vyCgiInvalidContentLength:
  case vyCgiInvalidContentType:
  case vyCgiInvalidRequestMethod:
    if (vyCgiFormEntryFirst != nullptr)
      kelBaxFuzz::fail("a refused request left form entries");
    break;
  default:
    kelBaxFuzz::fail("vyCgiInitialize gave a code outside its contract");
  }
  vyCgiFreeResources();
  return 0;
}
