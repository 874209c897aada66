// The pages' shared layer: the language choice, the header lines every answer carries, the status of
// a code, the form bodies it reads, and the texts of codes.
#include <gtest/gtest.h>

#include <string>

#include "kelBaxTestCaseNames.h"
#include "kelBaxWebRequest.h"

namespace {

// A null choice is a request without a language= value, an empty one a field sent empty. The kept
// language has no field here, so these cases run with that argument's null default.
struct choiceCase {
  const char *name;
  const char *choice;
  const char *acceptLanguage;
  kelBaxLanguageType expected;
};
void PrintTo(const choiceCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxChooseRequestLanguageTest : public testing::TestWithParam<choiceCase> {};

TEST_P(kelBaxChooseRequestLanguageTest, AnExplicitChoiceHoldsOverTheBrowsers) {
  EXPECT_EQ(KelBaxChooseRequestLanguage(GetParam().choice, GetParam().acceptLanguage), GetParam().expected);
}

TEST(kelBaxChooseRequestLanguage, TheKeptChoiceStandsBetweenAnExplicitOneAndTheBrowsers) {
  // The arguments are the explicit choice, the header and the kept choice, in that order. With
  // nothing chosen, the kept pt wins over the header's en.
  EXPECT_EQ(KelBaxChooseRequestLanguage(nullptr, "en", "pt"), kelBaxPortuguese);
  EXPECT_EQ(KelBaxChooseRequestLanguage("en", "pt", "pt"), kelBaxEnglish);
  // The kept value comes back from the browser and may be anything: xx is no choice, so the header
  // decides.
  EXPECT_EQ(KelBaxChooseRequestLanguage(nullptr, "pt", "xx"), kelBaxPortuguese);
}

// The fields stand for the web server's variables, and null is one that is not set. An unset https
// means the site was reached over plain http.
struct originCase {
  const char *name;
  const char *origin;
  const char *https;
  const char *host;
  const char *serverName;
  const char *serverPort;
  bool same;
};
void PrintTo(const originCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxIsSameOriginTest : public testing::TestWithParam<originCase> {};

TEST_P(kelBaxIsSameOriginTest, OnlyThisSitesOwnPagesPost) {
  const originCase &c = GetParam();
  EXPECT_EQ(KelBaxIsSameOrigin(c.origin, c.https, c.host, c.serverName, c.serverPort), c.same);
}

// SameHostAndPort gives the server name x and port 1, which match nothing, so it passes only if
// the Host header is the one used. The server's name and port count when Host is null or empty. A
// port left out is the scheme's own: an http origin without one matches server port 80 but not
// 8080. HostAsSuffix begins with the right host and goes on, so comparing only the beginning would
// accept it.
INSTANTIATE_TEST_SUITE_P(
    Origins, kelBaxIsSameOriginTest,
    testing::Values(
        originCase{"SameHostAndPort", "http://site.example:8080", nullptr, "site.example:8080", "x", "1", true},
        originCase{"HostInOtherCase", "http://Site.Example", nullptr, "site.example", nullptr, nullptr, true},
        originCase{"Https", "https://site.example", "on", "site.example", nullptr, nullptr, true},
        originCase{"HttpPageUnderHttps", "http://site.example", "on", "site.example", nullptr, nullptr, false},
        originCase{"HttpsPageUnderHttp", "https://site.example", nullptr, "site.example", nullptr, nullptr, false},
        originCase{"OtherHost", "http://attacker.example", nullptr, "site.example", nullptr, nullptr, false},
        originCase{"HostAsSuffix", "http://site.example.attacker.example", nullptr, "site.example", nullptr, nullptr,
                   false},
        originCase{"OtherPort", "http://site.example:81", nullptr, "site.example", nullptr, nullptr, false},
        originCase{"Null", "null", nullptr, "site.example", nullptr, nullptr, false},
        originCase{"NoHostAtAll", "http://site.example", nullptr, nullptr, nullptr, nullptr, false},
        originCase{"ServerNameDefaultPort", "http://site.example", nullptr, nullptr, "site.example", "80", true},
        originCase{"ServerNameOtherPort", "http://site.example:8080", nullptr, "", "site.example", "8080", true},
        originCase{"ServerNameMissingPort", "http://site.example", nullptr, "", "site.example", "8080", false}),
    [](const testing::TestParamInfo<originCase> &named) { return std::string(named.param.name); });

// UnknownChoiceIsNone expects Portuguese, not the English default, which shows that the header is
// still asked after a useless choice. RegionIsNoChoice works the other way: pt-BR is a valid range
// in a header, but a choice must be exactly en or pt, so the header's en wins.
INSTANTIATE_TEST_SUITE_P(
    Choices, kelBaxChooseRequestLanguageTest,
    testing::Values(choiceCase{"NoChoiceNoHeader", nullptr, nullptr, kelBaxEnglish},
                    choiceCase{"NoChoiceFollowsTheHeader", nullptr, "pt-BR,en;q=0.5", kelBaxPortuguese},
                    choiceCase{"PortugueseOverAnEnglishBrowser", "pt", "en-US,en", kelBaxPortuguese},
                    choiceCase{"EnglishOverAPortugueseBrowser", "en", "pt-BR,pt", kelBaxEnglish},
                    choiceCase{"CapitalsAreTheSameChoice", "PT", nullptr, kelBaxPortuguese},
                    choiceCase{"EmptyChoiceIsNone", "", "pt", kelBaxPortuguese},
                    choiceCase{"UnknownChoiceIsNone", "de", "pt", kelBaxPortuguese},
                    choiceCase{"RegionIsNoChoice", "pt-BR", "en", kelBaxEnglish},
                    choiceCase{"LongerTextIsNoChoice", "ptx", "en", kelBaxEnglish}),
    [](const testing::TestParamInfo<choiceCase> &named) { return std::string(named.param.name); });

// The expected text is the whole block, so the order of the lines and their line ends are checked
// too.
struct headerCase {
  const char *name;
  int status;
  kelBaxLanguageType language;
  const char *extraLines;
  const char *expected;
};
void PrintTo(const headerCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxWebHeaderLinesTest : public testing::TestWithParam<headerCase> {};

TEST_P(kelBaxWebHeaderLinesTest, EveryAnswerHasItsStatusNoStoreAndItsLanguage) {
  EXPECT_EQ(KelBaxWebHeaderLines(GetParam().status, GetParam().language, GetParam().extraLines), GetParam().expected);
}

// Extra lines go last, after Content-Language. The 302 case means that a page cannot redirect by
// passing that status: it would be sent as a 500.
INSTANTIATE_TEST_SUITE_P(
    Answers, kelBaxWebHeaderLinesTest,
    testing::Values(
        headerCase{"Page", 200, kelBaxEnglish, "", "Status: 200 OK\nCache-Control: no-store\nContent-Language: en\n"},
        headerCase{"PortuguesePage", 200, kelBaxPortuguese, "",
                   "Status: 200 OK\nCache-Control: no-store\nContent-Language: pt\n"},
        headerCase{"ClientMistake", 400, kelBaxPortuguese, "",
                   "Status: 400 Bad Request\nCache-Control: no-store\nContent-Language: pt\n"},
        headerCase{"MethodWithAllow", 405, kelBaxEnglish, "Allow: GET, POST\n",
                   "Status: 405 Method Not Allowed\nCache-Control: no-store\nContent-Language: en\nAllow: GET, POST\n"},
        headerCase{"ServerError", 500, kelBaxEnglish, "",
                   "Status: 500 Internal Server Error\nCache-Control: no-store\nContent-Language: en\n"},
        headerCase{"UnknownStatusIsTheServers", 302, kelBaxEnglish, "",
                   "Status: 500 Internal Server Error\nCache-Control: no-store\nContent-Language: en\n"}),
    [](const testing::TestParamInfo<headerCase> &named) { return std::string(named.param.name); });

TEST(kelBaxWebStatusOfCodeTest, TheFormFillersMistakesAre400AndEverythingElse500) {
  // Streaming the code names the one that failed, and EXPECT lets the loop go on, so one run shows
  // each code with a wrong status.
  for (const kelBaxErrorType code :
       {kelBaxInvalidPassword, kelBaxPasswordsDontMatch, kelBaxInvalidArgument, kelBaxInvalidNickname,
        kelBaxIncorrectPassword, kelBaxInvitationNotFound, kelBaxInvitationExpired, kelBaxTooManyFailedLogins})
    EXPECT_EQ(KelBaxWebStatusOfCode(code), 400) << code;
  // Success belongs here too: 500 is the answer for whatever is not a form filler's mistake, so
  // kelBaxOk must not be passed on as if it were harmless.
  for (const kelBaxErrorType code :
       {kelBaxOk, kelBaxInvalidConfigurationFile, kelBaxInsecureDataFiles, kelBaxCouldNotSendEmail})
    EXPECT_EQ(KelBaxWebStatusOfCode(code), 500) << code;
}

TEST(kelBaxWebStatusOfCodeTest, TheAccountFormsMistakesAre400) {
  for (const kelBaxErrorType code :
       {kelBaxInvalidEmail, kelBaxInvalidName, kelBaxUserNamesDontMatch, kelBaxEmailsDontMatch,
        kelBaxEmailAlreadyExists, kelBaxInvalidKey, kelBaxNoPendingEmailChange, kelBaxKeyExpired,
        kelBaxAccountNotLocked, kelBaxAccountLocked, kelBaxIncorrectCookie})
    EXPECT_EQ(KelBaxWebStatusOfCode(code), 400) << code;
}

// The length is text, as a CGI program gets it from its environment, so a case can hold a value
// too large for a number type.
struct formCase {
  const char *name;
  const char *contentType;
  const char *contentLength;
  bool readable;
};
void PrintTo(const formCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxIsReadableWebFormTest : public testing::TestWithParam<formCase> {};

TEST_P(kelBaxIsReadableWebFormTest, OnlyAnUrlEncodedFormWithinTheBound) {
  // AtTheBound and OneAboveTheBound are written around this 4096; a change here needs both
  // changed.
  EXPECT_EQ(KelBaxIsReadableWebForm(GetParam().contentType, GetParam().contentLength, 4096), GetParam().readable);
}

// The length must be plain digits from 1 to the bound. "+20" is refused although strtol would read
// it as 20, and twenty nines exceed a 64-bit long, so the conversion's overflow has to end in
// refusal too. The type is compared whole, ignoring case: a charset parameter after it is enough
// to refuse the form.
INSTANTIATE_TEST_SUITE_P(
    Bodies, kelBaxIsReadableWebFormTest,
    testing::Values(formCase{"Form", "application/x-www-form-urlencoded", "20", true},
                    formCase{"CapitalsInTheType", "Application/X-WWW-Form-Urlencoded", "20", true},
                    formCase{"AtTheBound", "application/x-www-form-urlencoded", "4096", true},
                    formCase{"OneAboveTheBound", "application/x-www-form-urlencoded", "4097", false},
                    formCase{"Empty", "application/x-www-form-urlencoded", "0", false},
                    formCase{"NoLength", "application/x-www-form-urlencoded", nullptr, false},
                    formCase{"SignedLength", "application/x-www-form-urlencoded", "+20", false},
                    formCase{"HugeLength", "application/x-www-form-urlencoded", "99999999999999999999", false},
                    formCase{"NoType", nullptr, "20", false}, formCase{"PlainText", "text/plain", "20", false},
                    formCase{"Multipart", "multipart/form-data", "20", false},
                    formCase{"TypeWithParameters", "application/x-www-form-urlencoded; charset=utf-8", "20", false}),
    [](const testing::TestParamInfo<formCase> &named) { return std::string(named.param.name); });

TEST(kelBaxWebCodeMessageTest, NamesTheCodeInTheLanguageAndNeverShowsABareNumber) {
  // The numbers are the codes' own values, so renumbering kelBaxErrorType changes what visitors
  // read and fails here.
  EXPECT_EQ(KelBaxWebCodeMessage(kelBaxInvalidNickname, kelBaxEnglish), "Invalid nickname (error #27)");
  EXPECT_EQ(KelBaxWebCodeMessage(kelBaxPasswordsDontMatch, kelBaxPortuguese), "As senhas nao conferem (erro #14)");
  // The session codes have no text in the catalog.
  EXPECT_EQ(KelBaxWebCodeMessage(kelBaxNotLoggedIn, kelBaxEnglish), "The request could not be completed (error #58)");
  // The count of codes, cast to a code, stands for one the catalog does not know. The expected
  // number is built from the same constant, so adding codes does not break this check.
  EXPECT_EQ(KelBaxWebCodeMessage(static_cast<kelBaxErrorType>(kelBaxNumberOfErrors), kelBaxPortuguese),
            "N\u00e3o foi poss\u00edvel concluir o pedido (erro #" + std::to_string(kelBaxNumberOfErrors) + ")");
}

} // namespace

namespace {

// A null query is a request without one. The result is compared whole, so the leading ? and the
// order of the pieces count.
struct switchCase {
  const char *name;
  const char *query;
  const char *expected;
};
void PrintTo(const switchCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

} // namespace

class kelBaxLanguageSwitchQueryTest : public testing::TestWithParam<switchCase> {};

TEST_P(kelBaxLanguageSwitchQueryTest, KeepsThePageButNoSecret) {
  // The tag passed is the language being switched to, which is why each expected query ends in
  // language=pt.
  EXPECT_EQ(KelBaxLanguageSwitchQuery(GetParam().query, "pt"), GetParam().expected);
}

// Names are matched ignoring case, and password anywhere in the name, so Token and new-password
// both go. Values are looked at as sent, not decoded: name=%22 and Ana+Maria stay unchanged, while
// a raw angle bracket or quote drops its whole parameter. In "&&a=1&" the empty pieces are skipped
// and a=1 is kept, giving "?a=1&language=pt" with no doubled separator. The old language=en is
// removed before the new one is added, so the link never carries two choices.
INSTANTIATE_TEST_SUITE_P(
    Queries, kelBaxLanguageSwitchQueryTest,
    testing::Values(switchCase{"NoQuery", nullptr, "?language=pt"}, switchCase{"Empty", "", "?language=pt"},
                    switchCase{"ThePageKept", "view=users&sort=name&page=3",
                               "?view=users&sort=name&page=3&language=pt"},
                    switchCase{"TheOldChoiceReplaced", "user=ana.silva&language=en", "?user=ana.silva&language=pt"},
                    switchCase{"AKeyDropped", "key=a1B2c3&user=ana", "?user=ana&language=pt"},
                    switchCase{"ATokenDropped", "Token=x", "?language=pt"},
                    switchCase{"AnyPasswordDropped", "new-password=x&name=Ana+Maria", "?name=Ana+Maria&language=pt"},
                    switchCase{"MarkupDropped", "name=%22&x=<b>&y=\"", "?name=%22&language=pt"},
                    switchCase{"EmptyPiecesSkipped", "&&a=1&", "?a=1&language=pt"}),
    [](const testing::TestParamInfo<switchCase> &named) { return std::string(named.param.name); });
