// Request parsing: initialisation, form decoding, the Cookie header, lookups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vyCgiBuildSettings.h"
#include "vyCgiTestSupport.h"
#include "vycgi.h"
#include "kelBaxTestCaseNames.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using vycgitest::CgiTest;

// Feeds requests to vyCgiInitialize through environment variables and standard input, then checks
// the returned code, the output and the global lists it leaves behind. The fixture's initialize
// takes the expected code and returns the output; formEntries and cookies copy the linked lists
// into pairs that can be compared whole. Most rules are tables of cases, while random bodies are
// checked against referenceParse, a second, simpler decoder. The lists are global state, so
// vyCgiFreeResources comes between requests that fill them.
Pairs formEntries() {
  Pairs entries;
  for (const vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next) {
    entries.emplace_back(entry->name, entry->value);
  }
  return entries;
}

// Keeps the order of the list, which is the reverse of the header: "s=1; t=2" gives t, then s. The
// strings are copies and outlive vyCgiFreeResources.
Pairs cookies() {
  Pairs list;
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next) {
    list.emplace_back(cookie->name, cookie->value);
  }
  return list;
}

class InitializeTest : public CgiTest {};

TEST_F(InitializeTest, OutsideWebServerReturnsAtOnceWithFlagSet) {
  // SERVER_SOFTWARE is missing, which is what marks a run outside a web server. The query and the
  // cookie are there to show that neither is parsed.
  setVariables({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1"}, {"HTTP_COOKIE", "s=1"}});
  EXPECT_EQ(initialize(vyCgiSuccess, 1), "");
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
  EXPECT_EQ(vyCgiCookieFirst, nullptr);

  // An empty SERVER_SOFTWARE counts as a missing one. The variables set above stay in place.
  setVariables({{"SERVER_SOFTWARE", ""}});
  EXPECT_EQ(initialize(vyCgiSuccess, 1), "");
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
}

TEST_F(InitializeTest, GetWithoutQueryStringHasNoEntries) {
  // For GET a missing query string is an empty form, not an error, whereas a POST of length 0 is
  // refused.
  setVariables({{"SERVER_SOFTWARE", "test"}, {"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(initialize(vyCgiSuccess), "");
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
  EXPECT_EQ(vyCgiFormEntryLast, nullptr);
  EXPECT_EQ(vyCgiContentLength, 0);
}

TEST_F(InitializeTest, GetContentLengthIsTheQueryLengthWhateverContentLengthSays) {
  // "a=1&b=22" has 3 + 1 + 4 = 8 characters, the length expected below. The "0" in CONTENT_LENGTH
  // would be an error in a POST.
  setGetRequest("a=1&b=22", {{"CONTENT_LENGTH", "0"}});
  initialize(vyCgiSuccess);
  EXPECT_EQ(vyCgiContentLength, 8);
  EXPECT_EQ(formEntries(), (Pairs{{"a", "1"}, {"b", "22"}}));
}

TEST_F(InitializeTest, PostReadsExactlyContentLengthBytes) {
  // Seven bytes cover "a=1&b=2", so "&c=3" must stay out of the list. The query string must not
  // add fields to a POST.
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", "7"},
                {"QUERY_STRING", "q=ignored"}});
  setRequestBody("a=1&b=2&c=3");
  EXPECT_EQ(initialize(vyCgiSuccess), "");
  EXPECT_EQ(vyCgiContentLength, 7);
  EXPECT_EQ(formEntries(), (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST_F(InitializeTest, ShortPostBodyIsAnInputOutputErrorWithErrorPage) {
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", "10"}});
  // Three bytes arrive where ten were declared. The complete field "a=1" among them is not kept
  // either.
  setRequestBody("a=1");
  const std::string output = initialize(vyCgiInputOutputError);
  EXPECT_EQ(output.rfind("Content-type: text/html\n\n", 0), 0u) << output;
  EXPECT_NE(output.find("Biblioteca VYCGI - Erro de entrada/sa&iacute;da (ERRO = 3) <br>\n"), std::string::npos);
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
}

struct MethodCase {
  const char *method;
  const char *contentType;
  vyCgiErrorType expected;
};
// Google Test finds PrintTo through the namespace of its argument. Without it a failure would show
// the raw bytes of the struct, which are mostly pointer values.
void PrintTo(const MethodCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.method, out);
  *out << ' ';
  KelBaxPrintCaseText(value.contentType, out);
}

class MethodTest : public CgiTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodTest, MethodAndContentTypeAreChecked) {
  const MethodCase &c = GetParam();
  // Query and body hold the same field, so one expected list serves GET and POST alike.
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", c.method},
                {"CONTENT_TYPE", c.contentType},
                {"CONTENT_LENGTH", "3"},
                {"QUERY_STRING", "a=1"}});
  setRequestBody("a=1");
  const std::string output = initialize(c.expected);
  if (c.expected == vyCgiSuccess) {
    EXPECT_EQ(output, "");
    EXPECT_EQ(formEntries(), (Pairs{{"a", "1"}}));
  } else {
    EXPECT_EQ(output.rfind("Content-type: text/html\n\n", 0), 0u) << output;
    // The code is both the index of the message and the number printed after it.
    EXPECT_NE(output.find(std::string(vyCgiHtmlErrorMessages[c.expected]) + " (ERRO = " + std::to_string(c.expected) +
                          ") <br>\n"),
              std::string::npos)
        << output;
  }
}

// Method and content type are compared whole and without regard to case. "GETS" and "POS" would
// slip through a comparison of prefixes, and a charset parameter makes the type a different one.
// GET ignores the content type.
INSTANTIATE_TEST_SUITE_P(
    Requests, MethodTest,
    ::testing::Values(MethodCase{"POST", "application/x-www-form-urlencoded", vyCgiSuccess},
                      MethodCase{"Post", "APPLICATION/X-WWW-FORM-URLENCODED", vyCgiSuccess},
                      MethodCase{"post", "Application/X-Www-Form-Urlencoded", vyCgiSuccess},
                      MethodCase{"POST", "application/x-www-form-urlencoded; charset=UTF-8", vyCgiInvalidContentType},
                      MethodCase{"POST", "multipart/form-data", vyCgiInvalidContentType},
                      MethodCase{"POST", "", vyCgiInvalidContentType}, MethodCase{"GET", "", vyCgiSuccess},
                      MethodCase{"get", "text/plain", vyCgiSuccess}, MethodCase{"HEAD", "", vyCgiInvalidRequestMethod},
                      MethodCase{"PUT", "application/x-www-form-urlencoded", vyCgiInvalidRequestMethod},
                      MethodCase{"GETS", "", vyCgiInvalidRequestMethod},
                      MethodCase{"POS", "application/x-www-form-urlencoded", vyCgiInvalidRequestMethod},
                      MethodCase{"", "", vyCgiInvalidRequestMethod}));

class ContentLengthTest : public CgiTest, public ::testing::WithParamInterface<const char *> {};

// Lengths that are not a plain decimal number fitting an int must never reach the reader.
TEST_P(ContentLengthTest, InvalidLengthIsRefusedWithErrorPage) {
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", GetParam()}});
  setRequestBody("a=1");
  const std::string output = initialize(vyCgiInvalidContentLength);
  EXPECT_NE(output.find("Biblioteca VYCGI - Comprimento do conte&uacute;do &eacute; inv&aacute;lido (ERRO = 4) <br>\n"),
            std::string::npos)
      << output;
  // A length that cannot be used leaves the global at 0, unlike one that is merely too large,
  // which is stored.
  EXPECT_EQ(vyCgiContentLength, 0);
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
}

// "2147483648" is one more than the largest int. "-4294967293" and "4294967299" both become 3, the
// true body length, when cut to 32 bits, so a narrowing conversion would let them pass. "3abc",
// "+3", " 3" and "3 " are forms a lenient parser would read as 3.
INSTANTIATE_TEST_SUITE_P(Lengths, ContentLengthTest,
                         ::testing::Values("", "0", "-1", "-4294967293", "abc", "3abc", "+3", " 3", "3 ", "2147483648",
                                           "4294967299", "99999999999999999999999999"));

struct PostOrderCase {
  const char *contentType;
  const char *contentLength;
  const char *body;
  vyCgiErrorType expected;
};
void PrintTo(const PostOrderCase &value, std::ostream *out) {
  KelBaxPrintCaseText(value.contentType, out);
  *out << ' ';
  KelBaxPrintCaseText(value.contentLength, out);
}

class PostOrderTest : public CgiTest, public ::testing::WithParamInterface<PostOrderCase> {};

// Each case fails two checks: the one checked first decides the result.
TEST_P(PostOrderTest, ContentTypeComesBeforeTheLengthAndTheLengthBeforeTheBody) {
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", GetParam().contentType},
                {"CONTENT_LENGTH", GetParam().contentLength}});
  setRequestBody(GetParam().body);
  const std::string output = initialize(GetParam().expected);
  EXPECT_NE(output.find(std::string(vyCgiHtmlErrorMessages[GetParam().expected]) +
                        " (ERRO = " + std::to_string(GetParam().expected) + ") <br>\n"),
            std::string::npos)
      << output;
}

// In the third case the body is shorter than the declared 10 bytes, yet the content type decides,
// so the result is not an input/output error.
INSTANTIATE_TEST_SUITE_P(Requests, PostOrderTest,
                         ::testing::Values(PostOrderCase{"text/plain", "0", "a=1", vyCgiInvalidContentType},
                                           PostOrderCase{"text/plain", "abc", "a=1", vyCgiInvalidContentType},
                                           PostOrderCase{"text/plain", "10", "a=1", vyCgiInvalidContentType},
                                           PostOrderCase{"application/x-www-form-urlencoded", "0", "",
                                                         vyCgiInvalidContentLength}));

TEST_F(InitializeTest, LargestIntLengthIsParsedWhole) {
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", "2147483647"}});
  setRequestBody("a=1");
  // Where the maximum of the build is below the largest int, the length is refused outright. Where
  // it is not, reading starts and fails on the three-byte body.
  initialize(VY_CGI_MAXIMUM_BODY_SIZE < 2147483647 ? vyCgiRequestBodyTooLarge : vyCgiInputOutputError);
  // The parsed length is kept even though the request fails.
  EXPECT_EQ(vyCgiContentLength, 2147483647);
}

// The length is a long long so that the maximum plus one does not overflow when the maximum is
// itself the largest int.
struct BodySizeCase {
  long long contentLength;
  vyCgiErrorType expected;
};
void PrintTo(const BodySizeCase &value, std::ostream *out) { *out << value.contentLength; }

class BodySizeTest : public CgiTest, public ::testing::WithParamInterface<BodySizeCase> {};

// The declared length alone decides, before anything is read or allocated.
TEST_P(BodySizeTest, LengthAboveTheMaximumIsRefusedBeforeReading) {
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", std::to_string(GetParam().contentLength)},
                {"HTTP_COOKIE", "s=1"}});
  setRequestBody("a=1&b=2");
  const std::string output = initialize(GetParam().expected);
  EXPECT_EQ(output.rfind("Content-type: text/html\n\n", 0), 0u) << output;
  EXPECT_NE(output.find(std::string(vyCgiHtmlErrorMessages[GetParam().expected]) +
                        " (ERRO = " + std::to_string(GetParam().expected) + ") <br>\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
  // The cookies are parsed before the length is checked, so they survive both failures.
  EXPECT_EQ(cookies(), (Pairs{{"s", "1"}}));
  if (GetParam().expected == vyCgiRequestBodyTooLarge) {
    // The position of stdin shows how much was consumed; 0 means the refusal came before the first
    // read.
    EXPECT_EQ(std::ftell(stdin), 0L) << "nothing of the body is read";
  }
}

// At the maximum itself the length is accepted and the seven-byte body then falls short. The
// different error shows that the limit is inclusive, without building a body of that size.
INSTANTIATE_TEST_SUITE_P(Lengths, BodySizeTest,
                         ::testing::Values(BodySizeCase{VY_CGI_MAXIMUM_BODY_SIZE + 1LL, vyCgiRequestBodyTooLarge},
                                           BodySizeCase{VY_CGI_MAXIMUM_BODY_SIZE, vyCgiInputOutputError}));

// Each field is four bytes long and ends in "&", so the tail starts a piece of its own: a count of
// 2 with the tail "last=" gives "f=0&f=1&last=".
std::string repeatedFields(long count, const std::string &tail = "") {
  std::string data;
  for (long i = 0; i < count; ++i)
    data += "f=" + std::to_string(i % 10) + "&";
  return data + tail;
}

struct FieldCountCase {
  long fields;
  const char *tail;
  vyCgiErrorType expected;
};
void PrintTo(const FieldCountCase &value, std::ostream *out) {
  *out << value.fields << ' ';
  KelBaxPrintCaseText(value.tail, out);
}

class FieldCountTest : public CgiTest, public ::testing::WithParamInterface<FieldCountCase> {};

TEST_P(FieldCountTest, FieldsAboveTheMaximumAreRefused) {
  const std::string body = repeatedFields(GetParam().fields, GetParam().tail);
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", std::to_string(body.size())},
                {"HTTP_COOKIE", "s=1"}});
  setRequestBody(body);
  const std::string output = initialize(GetParam().expected);
  EXPECT_EQ(cookies(), (Pairs{{"s", "1"}}));
  if (GetParam().expected == vyCgiSuccess) {
    EXPECT_EQ(output, "");
    // The size is cast so that both sides are signed.
    EXPECT_EQ(static_cast<long>(formEntries().size()), GetParam().fields);
    return;
  }
  // The 24 is written out, so renumbering the code fails here even though the message is looked up
  // by name.
  EXPECT_NE(output.find(std::string(vyCgiHtmlErrorMessages[vyCgiTooManyFormFields]) + " (ERRO = 24) <br>\n"),
            std::string::npos)
      << output.substr(0, 1000);
  // The fields accepted before the limit was passed are dropped too: the caller sees no partial
  // form.
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
  EXPECT_EQ(vyCgiFormEntryLast, nullptr);
}

// The closing "&" after the last permitted field does not count as another one. "last=" does,
// since an empty value still makes a field.
INSTANTIATE_TEST_SUITE_P(Counts, FieldCountTest,
                         ::testing::Values(FieldCountCase{VY_CGI_MAXIMUM_FORM_FIELDS, "", vyCgiSuccess},
                                           // A piece without "=" is no field.
                                           FieldCountCase{VY_CGI_MAXIMUM_FORM_FIELDS, "tail", vyCgiSuccess},
                                           FieldCountCase{VY_CGI_MAXIMUM_FORM_FIELDS, "last=", vyCgiTooManyFormFields},
                                           FieldCountCase{VY_CGI_MAXIMUM_FORM_FIELDS + 1L, "",
                                                          vyCgiTooManyFormFields}));

TEST_F(InitializeTest, FieldsAboveTheMaximumAreRefusedInAQueryString) {
  // The limit holds for a GET as well, where no declared length comes into play.
  setGetRequest(repeatedFields(VY_CGI_MAXIMUM_FORM_FIELDS + 1L));
  initialize(vyCgiTooManyFormFields);
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
}

struct FormCase {
  const char *data;
  Pairs expected;
};
void PrintTo(const FormCase &value, std::ostream *out) { KelBaxPrintCaseText(value.data, out); }

class FormDataTest : public CgiTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormDataTest, DecodesIntoEntriesInDataOrder) {
  setGetRequest(GetParam().data);
  initialize(vyCgiSuccess);
  EXPECT_EQ(formEntries(), GetParam().expected);
  if (!GetParam().expected.empty()) {
    // An assertion, because the next lines read through the pointer.
    ASSERT_NE(vyCgiFormEntryLast, nullptr);
    // The last pointer must be the true end of the list: nothing follows it, and its name is that
    // of the last expected pair.
    EXPECT_EQ(vyCgiFormEntryLast->next, nullptr);
    EXPECT_EQ(vyCgiFormEntryLast->name, GetParam().expected.back().first);
  }
}

// A cut escape is dropped, so "ab%4" gives "ab". Digits that are not hexadecimal count as 0, so
// "%zz" becomes a zero byte and ends the string, as "%00" does. A name runs to the next "=", even
// across "&": "b&c=2" names the field "b&c". A value runs to the next "&" and may hold "=". Pieces
// with no "=" after them vanish.
INSTANTIATE_TEST_SUITE_P(
    Data, FormDataTest,
    ::testing::Values(FormCase{"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
                      FormCase{"x=%41%2b+y", {{"x", "A+ y"}}}, FormCase{"x=%4", {{"x", ""}}},
                      FormCase{"x=ab%4", {{"x", "ab"}}}, FormCase{"x=%zz", {{"x", ""}}},
                      FormCase{"x=ab%00cd", {{"x", "ab"}}}, FormCase{"x=%e9%E9", {{"x", "\xe9\xe9"}}},
                      FormCase{"n%61me=v%0Aw%0d%0a", {{"name", "v\nw\r\n"}}}, FormCase{"a=1&b", {{"a", "1"}}},
                      FormCase{"a=1&", {{"a", "1"}}}, FormCase{"a=1&b&c=2", {{"a", "1"}, {"b&c", "2"}}},
                      FormCase{"k=a=b", {{"k", "a=b"}}}, FormCase{"=v&e=", {{"", "v"}, {"e", ""}}},
                      FormCase{"a+b=c+d", {{"a b", "c d"}}}, FormCase{"novalue", {}}, FormCase{"&&", {}}));

// The rules of the form data, one byte at a time, as the oracle of the tests below.
std::string referenceDecode(const std::string &raw) {
  // A character that is no hexadecimal digit is worth 0 instead of being an error.
  const auto digit = [](char c) -> unsigned {
    if (c >= '0' && c <= '9')
      return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
      return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
      return static_cast<unsigned>(c - 'a' + 10);
    return 0;
  };
  std::string decoded;
  // State 0 copies plain characters, 1 waits for the high digit after "%", and 2 for the low one.
  // Input that ends in state 1 or 2 adds nothing for the unfinished escape.
  int state = 0;
  unsigned high = 0;
  for (const char c : raw) {
    if (state == 0) {
      if (c == '%') {
        state = 1;
      } else {
        decoded += c == '+' ? ' ' : c;
      }
    } else if (state == 1) {
      // Whatever follows "%" is consumed as a digit, even another "%": "%%1" gives 0 * 16 + 1, the
      // byte 1.
      high = digit(c) * 16;
      state = 2;
    } else {
      // The sum is at most 240 + 15 = 255 and so fits one byte.
      decoded += static_cast<char>(high + digit(c));
      state = 0;
    }
  }
  // The library's entries are C strings, so the oracle also ends at the first zero byte, whether
  // raw or from an escape. Without one, find returns npos and the whole text stays.
  return decoded.substr(0, decoded.find('\0'));
}

// Splits first and decodes afterwards, so escaped separators do not split: "c%2B=d%3D%26" is one
// field, "c+" with the value "d=&".
Pairs referenceParse(const std::string &data) {
  Pairs entries;
  std::size_t position = 0;
  while (position < data.size()) {
    // The search does not stop at "&", which is why a piece without "=" joins the name of the next
    // field.
    const std::size_t equals = data.find('=', position);
    // With no "=" left, the rest of the data is no field.
    if (equals == std::string::npos)
      break;
    const std::string name = referenceDecode(data.substr(position, equals - position));
    position = equals + 1;
    const std::size_t ampersand = data.find('&', position);
    const std::size_t valueEnd = ampersand == std::string::npos ? data.size() : ampersand;
    entries.emplace_back(name, referenceDecode(data.substr(position, valueEnd - position)));
    if (ampersand == std::string::npos)
      break;
    // After a closing "&" the position equals the size and the loop ends without an empty entry.
    position = ampersand + 1;
  }
  return entries;
}

struct RandomBodyCase {
  const char *name;
  const char *alphabet; // drawn from uniformly; the zero byte stands for itself
  // The size is given apart from the pointer because an alphabet may contain a zero byte, at which
  // strlen would stop.
  std::size_t alphabetSize;
  std::size_t maximumLength;
};
void PrintTo(const RandomBodyCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class RandomBodyTest : public CgiTest, public ::testing::WithParamInterface<RandomBodyCase> {};

// Bodies thick with escapes, blanks, separators and zero bytes, of every length around the
// sizes the decoder handles at once, decode exactly as the rules say.
TEST_P(RandomBodyTest, DecodesAsTheRulesSay) {
  // The fixed seed repeats the same bodies from run to run with one standard library, so a failure
  // can be reproduced. The distributions may draw differently in another.
  std::mt19937 random(20261223);
  const std::string alphabet(GetParam().alphabet, GetParam().alphabetSize);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Lengths start at 1 because a POST of length 0 is refused.
  std::uniform_int_distribution<std::size_t> length(1, GetParam().maximumLength);
  setVariables(
      {{"SERVER_SOFTWARE", "test"}, {"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}});
  for (int round = 0; round < 400; ++round) {
    std::string body(length(random), ' ');
    for (char &c : body)
      c = alphabet[pick(random)];
    // The lists of the previous round are released before the next request fills them again.
    vyCgiFreeResources();
    // The method and content type set before the loop stay in force; the length alone changes.
    setVariables({{"CONTENT_LENGTH", std::to_string(body.size())}});
    setRequestBody(body);
    int flag = -1;
    ASSERT_EQ(vyCgiInitialize(&flag), vyCgiSuccess);
    // The assertion stops at the first differing body, and PrintToString writes its control and
    // zero bytes as visible escapes.
    ASSERT_EQ(formEntries(), referenceParse(body)) << ::testing::PrintToString(body);
  }
}

// Characters repeated in an alphabet weight the draw: "%" is 3 of the 11 in Escapes. The size 8 of
// ZeroBytes takes in the literal's closing zero as well as the one inside, so a quarter of the
// draws are zero bytes. The last lambda turns the case name into the test name, which must be
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RandomBodyTest,
    ::testing::Values(RandomBodyCase{"Separators", "%+=&a0", 6, 40}, RandomBodyCase{"Escapes", "%%%+4aF0g=&", 11, 120},
                      RandomBodyCase{"LongRuns", "abcdefghijklmnopqrstuvwxyz%+=&", 30, 600},
                      RandomBodyCase{"ZeroBytes", "%0\0+=&a", 8, 60},
                      RandomBodyCase{"FewSeparators", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa%+2B=&", 42, 2000}),
    [](const ::testing::TestParamInfo<RandomBodyCase> &named) { return std::string(named.param.name); });

TEST_F(InitializeTest, QueryStringIsDecodedWithoutChangingTheEnvironment) {
  const std::string query = "a=%41+b&c%2B=d%3D%26&e=%4";
  setGetRequest(query);
  initialize(vyCgiSuccess);
  EXPECT_EQ(formEntries(), (Pairs{{"a", "A b"}, {"c+", "d=&"}, {"e", ""}}));
  // getenv gives access to the environment's own storage, so decoding in place would show up here.
  EXPECT_STREQ(std::getenv("QUERY_STRING"), query.c_str());
  // Entry 15 of the table keeps the query string undecoded too.
  EXPECT_STREQ(vyCgiEnvironmentVariablesValues[15], query.c_str());
}

TEST_F(InitializeTest, FirstLookupFindsTheFirstOfRepeatedNamesAndCaseMatters) {
  setGetRequest("a=1&b=2&a=3");
  initialize(vyCgiSuccess);
  const vyCgiFormEntryType *entry = vyCgiFindFirstFormEntry("a");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->value, "1");
  EXPECT_EQ(vyCgiFindFirstFormEntry("A"), nullptr);
  EXPECT_EQ(vyCgiFindFirstFormEntry("c"), nullptr);
  // A null name finds nothing and must not reach a string comparison.
  EXPECT_EQ(vyCgiFindFirstFormEntry(nullptr), nullptr);
}

TEST_F(InitializeTest, FormStringIsCopiedUpToTheMaximumLength) {
  setGetRequest("five=12345&lines=a%0Ab");
  initialize(vyCgiSuccess);
  char buffer[16];

  // Filling the buffer with x makes a missing terminator or an untouched buffer visible.
  std::memset(buffer, 'x', sizeof buffer);
  // The maximum counts characters without the terminator: 5 accepts "12345" and writes six bytes,
  // so the buffer must be one larger than the maximum.
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("five", buffer, 5), vyCgiSuccess);
  EXPECT_STREQ(buffer, "12345");

  std::memset(buffer, 'x', sizeof buffer);
  // A value that is too long leaves an empty string, not the shortened "1234".
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("five", buffer, 4), vyCgiFormFieldTooLong);
  EXPECT_STREQ(buffer, "");

  std::memset(buffer, 'x', sizeof buffer);
  // A missing field empties the destination as well, so the caller does not read old contents.
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("missing", buffer, 15), vyCgiFormFieldNotFound);
  EXPECT_STREQ(buffer, "");

  // The decoded line feed stays in the copied value.
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("lines", buffer, 15), vyCgiSuccess);
  EXPECT_STREQ(buffer, "a\nb");
}

struct CookieCase {
  const char *header;
  Pairs expected;
};
void PrintTo(const CookieCase &value, std::ostream *out) { KelBaxPrintCaseText(value.header, out); }

class CookieHeaderTest : public CgiTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(CookieHeaderTest, SplitsIntoListInReverseOrder) {
  setGetRequest("", {{"HTTP_COOKIE", GetParam().header}});
  initialize(vyCgiSuccess);
  EXPECT_EQ(cookies(), GetParam().expected);
  // The cursor starts at the head of the list.
  EXPECT_EQ(vyCgiCookieNext, vyCgiCookieFirst);
}

// A name runs to "=", so "a; b=c" is one cookie called "a; b"; a last piece without "=" becomes a
// cookie with an empty value. Blanks after ";" are skipped, but one before it stays in the value.
// Nothing is decoded, and repeated names are all kept, the latest first.
INSTANTIATE_TEST_SUITE_P(Headers, CookieHeaderTest,
                         ::testing::Values(CookieCase{"s=abc; t=def", {{"t", "def"}, {"s", "abc"}}},
                                           CookieCase{"v=a%20b+c", {{"v", "a%20b+c"}}},
                                           CookieCase{"a; b=c", {{"a; b", "c"}}},
                                           CookieCase{"s=1; t", {{"t", ""}, {"s", "1"}}},
                                           CookieCase{"s=1;   t=2", {{"t", "2"}, {"s", "1"}}},
                                           CookieCase{"s=1 ;t=2", {{"t", "2"}, {"s", "1 "}}},
                                           CookieCase{"s=1; ", {{"s", "1"}}}, CookieCase{"x=1=2", {{"x", "1=2"}}},
                                           CookieCase{"s=1; s=2", {{"s", "2"}, {"s", "1"}}}, CookieCase{"", {}}));

struct BrowserCase {
  const char *userAgent;
  int expected;
};
void PrintTo(const BrowserCase &value, std::ostream *out) { KelBaxPrintCaseText(value.userAgent, out); }

class BrowserTest : public CgiTest, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(BrowserTest, DetectsBrowserFamily) {
  setGetRequest("", {{"HTTP_USER_AGENT", GetParam().userAgent}});
  // The global is set to a value outside the expected ones, so a result left over from an earlier
  // case cannot pass.
  browser = -1;
  initialize(vyCgiSuccess);
  EXPECT_EQ(browser, GetParam().expected);
}

// Matching respects case, and Lynx wins when both names occur. An empty agent falls into the same
// group as an unknown one.
INSTANTIATE_TEST_SUITE_P(
    Agents, BrowserTest,
    ::testing::Values(BrowserCase{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", vyCgiBrowserMsie},
                      BrowserCase{"Lynx/2.8.9rel.1 libwww-FM/2.14", vyCgiBrowserLynx},
                      BrowserCase{"MSIE pretending Lynx", vyCgiBrowserLynx},
                      BrowserCase{"msie lynx", vyCgiBrowserOther}, BrowserCase{"curl/7.88.1", vyCgiBrowserOther},
                      BrowserCase{"", vyCgiBrowserOther}));

class EnvironmentTest : public CgiTest {};

TEST_F(EnvironmentTest, ValuesAndDescriptionsByIndex) {
  setGetRequest("q", {{"SERVER_NAME", "example.test"}});
  initialize(vyCgiSuccess);
  char buffer[256];
  // The index is a position in the library's tables, where 18 belongs to REMOTE_ADDR. This test
  // does not set that address itself; it comes with the fixture's GET request.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValue(18, buffer), vyCgiSuccess);
  EXPECT_STREQ(buffer, "127.0.0.1");
  EXPECT_EQ(vyCgiGetEnvironmentVariableValue(1, buffer), vyCgiSuccess);
  EXPECT_STREQ(buffer, "example.test");
  EXPECT_EQ(vyCgiGetEnvironmentVariableValue(17, buffer), vyCgiSuccess);
  EXPECT_STREQ(buffer, "");
  // A variable that is not set appears as an empty string, not as null, so the table entry can be
  // read directly.
  EXPECT_STREQ(vyCgiEnvironmentVariablesValues[17], "");
  EXPECT_EQ(vyCgiGetEnvironmentVariableDescription(26, buffer), vyCgiSuccess);
  EXPECT_STREQ(buffer, "Tipo de Codifica&ccedil;&atilde;ao Aceita");
  EXPECT_STREQ(vyCgiEnvironmentVariablesNames[18], "REMOTE_ADDR");
}

TEST_F(EnvironmentTest, IndexAbove33IsRefused) {
  setGetRequest("");
  initialize(vyCgiSuccess);
  char buffer[64] = "untouched";
  // 33 is the last valid index.
  EXPECT_EQ(vyCgiGetEnvironmentVariableDescription(33, buffer), vyCgiSuccess);
  EXPECT_STREQ(buffer, "Caminho");
  // 34 is the first index past the end. 4000000000 would turn negative as a 32-bit int and pass a
  // check against the upper bound alone.
  for (unsigned index : {34u, 35u, 4000000000u}) {
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(vyCgiGetEnvironmentVariableValue(index, buffer), vyCgiInvalidEnvironmentVariable);
    EXPECT_EQ(vyCgiGetEnvironmentVariableDescription(index, buffer), vyCgiInvalidEnvironmentVariable);
    EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(index, buffer, sizeof buffer), vyCgiInvalidEnvironmentVariable);
    EXPECT_EQ(vyCgiGetEnvironmentVariableDescriptionBounded(index, buffer, sizeof buffer),
              vyCgiInvalidEnvironmentVariable);
    // A refused index leaves the destination alone, whereas a missing form field empties it.
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST_F(EnvironmentTest, BoundedFormsCopyOnlyWhatFits) {
  setGetRequest("");
  initialize(vyCgiSuccess);
  // "127.0.0.1" is 9 characters, "Endere&ccedil;o Remoto" 22.
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  // The size here includes the terminator, unlike the maximum of vyCgiGetFormStringNoNewLines:
  // nine characters need 10.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(18, buffer, 10), vyCgiSuccess);
  EXPECT_STREQ(buffer, "127.0.0.1");

  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(18, buffer, 9), vyCgiDestinationTooSmall);
  EXPECT_EQ(buffer[0], '\0');
  // One byte is written on this failure, the terminator; no part of the value is copied.
  EXPECT_EQ(buffer[1], 'x');

  std::memset(buffer, 'x', sizeof buffer);
  // With a size of 0 there is no room even for the terminator, so the buffer must stay untouched.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(18, buffer, 0), vyCgiDestinationTooSmall);
  EXPECT_EQ(buffer[0], 'x');

  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(vyCgiGetEnvironmentVariableDescriptionBounded(18, buffer, 23), vyCgiSuccess);
  EXPECT_STREQ(buffer, "Endere&ccedil;o Remoto");
  EXPECT_EQ(vyCgiGetEnvironmentVariableDescriptionBounded(18, buffer, 22), vyCgiDestinationTooSmall);
  EXPECT_STREQ(buffer, "");

  // An empty value still needs one byte.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(17, buffer, 1), vyCgiSuccess);
  EXPECT_STREQ(buffer, "");
}

TEST_F(InitializeTest, FreeResourcesEmptiesBothListsAndAllowsANewRequest) {
  setGetRequest("a=1&b=2", {{"HTTP_COOKIE", "s=1; t=2"}});
  initialize(vyCgiSuccess);
  // Both lists must be filled first, or the null checks after the release would prove nothing.
  ASSERT_NE(vyCgiFormEntryFirst, nullptr);
  ASSERT_NE(vyCgiCookieFirst, nullptr);
  vyCgiFreeResources();
  EXPECT_EQ(vyCgiFormEntryFirst, nullptr);
  EXPECT_EQ(vyCgiFormEntryLast, nullptr);
  EXPECT_EQ(vyCgiCookieFirst, nullptr);
  // The cursor has to be cleared with the list, or it would point at a released cookie.
  EXPECT_EQ(vyCgiCookieNext, nullptr);
  // A second release with nothing left must do no harm.
  vyCgiFreeResources();

  setGetRequest("c=3", {{"HTTP_COOKIE", "u=4"}});
  initialize(vyCgiSuccess);
  // Fields or cookies of the first request would show up here if the release had left them linked.
  EXPECT_EQ(formEntries(), (Pairs{{"c", "3"}}));
  EXPECT_EQ(cookies(), (Pairs{{"u", "4"}}));
}

TEST_F(InitializeTest, CookieListSurvivesALaterFailure) {
  // DELETE is refused after the Cookie header has been parsed, so the list stays for the caller
  // until vyCgiFreeResources.
  setVariables({{"SERVER_SOFTWARE", "test"}, {"REQUEST_METHOD", "DELETE"}, {"HTTP_COOKIE", "s=1"}});
  initialize(vyCgiInvalidRequestMethod);
  EXPECT_EQ(cookies(), (Pairs{{"s", "1"}}));
}

TEST_F(InitializeTest, NullDestinationsGiveTheMissingArgumentCode) {
  setGetRequest("a=1");
  initialize(vyCgiSuccess);
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("a", nullptr, 10), vyCgiUnrecoverableError);
  // The null destination is reported ahead of the missing field.
  EXPECT_EQ(vyCgiGetFormStringNoNewLines("missing", nullptr, 10), vyCgiUnrecoverableError);
  EXPECT_EQ(vyCgiGetEnvironmentVariableValue(18, nullptr), vyCgiUnrecoverableError);
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(18, nullptr, 64), vyCgiUnrecoverableError);
  // A null destination also takes precedence over a size that is too small.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValueBounded(18, nullptr, 0), vyCgiUnrecoverableError);
  // The index is checked first, as before.
  EXPECT_EQ(vyCgiGetEnvironmentVariableValue(34, nullptr), vyCgiInvalidEnvironmentVariable);
}

} // namespace
