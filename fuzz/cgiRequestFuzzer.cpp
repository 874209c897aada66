// vyCgiInitialize as a whole: the request environment, the body on standard input and the Cookie
// header. The form entries and cookies must be those of a plain reading of the form data and the
// header, and every lookup a CGI program makes must agree with them.
//
// Input: the request method, content type, content length, query string, Cookie header, user agent
// and remote address, separated by zero bytes; whatever follows the seventh zero byte is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kelBaxFuzzSupport.h"
#include "vycgi.h"

namespace {

const char *const variables[] = {"REQUEST_METHOD", "CONTENT_TYPE",    "CONTENT_LENGTH", "QUERY_STRING",
                                 "HTTP_COOKIE",    "HTTP_USER_AGENT", "REMOTE_ADDR"};
constexpr std::size_t variableCount = sizeof variables / sizeof variables[0];

using pairs = std::vector<std::pair<std::string, std::string>>;

unsigned hexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return 0;
}

// "+" is a blank, "%" and two bytes one byte by the hexadecimal table (0 for anything else), an
// escape cut off writes nothing, and the text ends at its first zero byte.
std::string decodeByHand(std::string_view raw) {
  std::string text;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] == '+') {
      text += ' ';
    } else if (raw[at] != '%') {
      text += raw[at];
    } else if (at + 2 < raw.size()) {
      text += static_cast<char>(hexValue(static_cast<unsigned char>(raw[at + 1])) * 16 +
                                hexValue(static_cast<unsigned char>(raw[at + 2])));
      at += 2;
    } else {
      break;
    }
  }
  return text.substr(0, text.find('\0'));
}

// Name to the next "=" (an "&" before it stays in the name), value to the next "&"; a piece
// without "=" ends the data.
pairs formByHand(std::string_view data) {
  pairs entries;
  while (!data.empty()) {
    const std::size_t equals = data.find('=');
    if (equals == std::string_view::npos)
      break;
    const std::size_t ampersand = data.find('&', equals + 1);
    entries.emplace_back(
        decodeByHand(data.substr(0, equals)),
        decodeByHand(data.substr(equals + 1, ampersand == std::string_view::npos ? std::string_view::npos
                                                                                 : ampersand - equals - 1)));
    if (ampersand == std::string_view::npos)
      break;
    data.remove_prefix(ampersand + 1);
  }
  return entries;
}

// Name to the next "=" (across ";"), value to the next ";", then the blanks after it; the list
// stands in reverse order.
pairs cookiesByHand(std::string_view header) {
  pairs cookies;
  while (!header.empty()) {
    std::size_t at = header.find('=');
    std::string name(header.substr(0, at));
    header.remove_prefix(at == std::string_view::npos ? header.size() : at + 1);
    at = header.find(';');
    std::string value(header.substr(0, at));
    header.remove_prefix(at == std::string_view::npos ? header.size() : at + 1);
    while (!header.empty() && header.front() == ' ')
      header.remove_prefix(1);
    cookies.insert(cookies.begin(), {std::move(name), std::move(value)});
  }
  return cookies;
}

void checkLists(std::string_view formData, std::string_view cookieHeader) {
  pairs entries;
  for (const vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next)
    entries.emplace_back(entry->name, entry->value);
  if (entries != formByHand(formData))
    kelBaxFuzz::fail("the form entries differ from a plain reading of the form data");
  pairs cookies;
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next)
    cookies.emplace_back(cookie->name, cookie->value);
  if (cookies != cookiesByHand(cookieHeader))
    kelBaxFuzz::fail("the cookies differ from a plain reading of the Cookie header");
}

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
    return; // a cookie too long for the buffers stops the walk where it stands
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
  std::string_view values[variableCount];
  for (std::size_t index = 0; index < variableCount; ++index) {
    const std::size_t end = input.find('\0');
    values[index] = input.substr(0, end);
    kelBaxFuzz::setEnvironment(variables[index], values[index]);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  kelBaxFuzz::writeFile(bodyFileName, input);
  if (std::freopen(bodyFileName.c_str(), "rb", stdin) == nullptr)
    std::abort();

  int outside = -1;
  const vyCgiErrorType result = vyCgiInitialize(&outside);
  if (outside != 0)
    kelBaxFuzz::fail("a request with a server was taken for a run outside one");
  const bool post = values[0].size() == 4 && (values[0][0] | 0x20) == 'p' && (values[0][1] | 0x20) == 'o' &&
                    (values[0][2] | 0x20) == 's' && (values[0][3] | 0x20) == 't';
  switch (result) {
  case vyCgiSuccess: {
    if (post && vyCgiContentLength > KELBAX_FUZZ_MAXIMUM_BODY_SIZE)
      kelBaxFuzz::fail("a body above the maximum was read");
    const std::string_view formData = post ? input.substr(0, static_cast<std::size_t>(vyCgiContentLength)) : values[3];
    checkLists(formData, values[4]);
    checkLookups();
    break;
  }
  case vyCgiInputOutputError:
  case vyCgiInvalidContentLength:
  case vyCgiInvalidContentType:
  case vyCgiInvalidRequestMethod:
  case vyCgiTooManyFormFields:
    if (vyCgiFormEntryFirst != nullptr)
      kelBaxFuzz::fail("a refused request left form entries");
    break;
  // Refused by its length alone, before a byte of it is read.
  case vyCgiRequestBodyTooLarge:
    if (!post || vyCgiContentLength <= KELBAX_FUZZ_MAXIMUM_BODY_SIZE)
      kelBaxFuzz::fail("a body within the maximum was refused as too large");
    if (vyCgiFormEntryFirst != nullptr)
      kelBaxFuzz::fail("a refused request left form entries");
    break;
  default:
    kelBaxFuzz::fail("vyCgiInitialize gave a code outside its contract");
  }
  vyCgiFreeResources();
  return 0;
}
