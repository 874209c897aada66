// The pages' language choice, escaping and page filling.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelBaxWebPage.h"
#include "kelBaxTestCaseNames.h"

namespace {

// The name becomes part of the test's own name, so it must be unique in the table and hold only
// letters, digits or underscores. A null header is a request without Accept-Language.
struct languageCase {
  const char *name;
  const char *header;
  kelBaxLanguageType expected;
};
// GoogleTest finds this by argument-dependent lookup, so it stays in the type's own namespace;
// without it a failing case would print as raw bytes.
void PrintTo(const languageCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxChooseWebLanguageTest : public testing::TestWithParam<languageCase> {};

TEST_P(kelBaxChooseWebLanguageTest, PicksThePreferredOfPortugueseAndEnglish) {
  EXPECT_EQ(KelBaxChooseWebLanguage(GetParam().header), GetParam().expected);
}

// Some cases give English a low weight so that a wrongly accepted Portuguese range would show: in
// "ptx,en;q=0.1" a ptx taken for pt would weigh 1 and beat 0.1. In "pt;q=0.1,en;q=0.5,pt-BR;q=0.9"
// Portuguese counts with its best range, 0.9 over 0.5, not with its first. A header that leaves
// neither language gives English.
INSTANTIATE_TEST_SUITE_P(
    Headers, kelBaxChooseWebLanguageTest,
    testing::Values(languageCase{"Missing", nullptr, kelBaxEnglish}, languageCase{"Empty", "", kelBaxEnglish},
                    languageCase{"PortugueseAlone", "pt", kelBaxPortuguese},
                    languageCase{"BrazilianFirst", "pt-BR,pt;q=0.9,en-US;q=0.8,en;q=0.7", kelBaxPortuguese},
                    languageCase{"CapitalsAndBlanks", " PT-br ; q=0.5 , en ; q=0.4", kelBaxPortuguese},
                    languageCase{"EnglishFirst", "en-US,en;q=0.9,pt;q=0.8", kelBaxEnglish},
                    languageCase{"WeightBeatsOrder", "en;q=0.5,pt-PT;q=0.8", kelBaxPortuguese},
                    languageCase{"EqualWeightsFirstWins", "en;q=0.8,pt;q=0.8", kelBaxEnglish},
                    languageCase{"EqualWeightsPortugueseFirst", "pt;q=0.8,en;q=0.8", kelBaxPortuguese},
                    languageCase{"OtherLanguagesBeforePortuguese", "de,fr;q=0.9,pt;q=0.5", kelBaxPortuguese},
                    languageCase{"PortugueseRefused", "pt;q=0,de", kelBaxEnglish},
                    languageCase{"PortugueseRefusedWithDecimals", "pt;q=0.000", kelBaxEnglish},
                    languageCase{"BestPortugueseRangeCounts", "pt;q=0.1,en;q=0.5,pt-BR;q=0.9", kelBaxPortuguese},
                    languageCase{"UnreadableWeightIgnored", "pt;q=high,en;q=0.1", kelBaxEnglish},
                    languageCase{"WeightAboveOneIgnored", "pt;q=1.5,en;q=0.1", kelBaxEnglish},
                    languageCase{"PrefixIsNotPortuguese", "ptx,en;q=0.1", kelBaxEnglish},
                    languageCase{"WildcardOnly", "*", kelBaxEnglish}),
    [](const testing::TestParamInfo<languageCase> &named) { return std::string(named.param.name); });

TEST(kelBaxEscapeHtmlTest, WritesTheFiveSpecialCharactersAsReferences) {
  // The & of the input's own reference is escaped too, but the & of a reference just written is
  // not: replacing & after the other characters would break that.
  EXPECT_EQ(KelBaxEscapeHtml("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(KelBaxEscapeHtml("Senha tempor\u00e1ria"), "Senha tempor\u00e1ria");
}

struct escapeCase {
  const char *name;
  const char *text;
  const char *expected;
};
void PrintTo(const escapeCase &value, std::ostream *out) { KelBaxPrintCaseText(value.name, out); }

class kelBaxEscapeHtmlTableTest : public testing::TestWithParam<escapeCase> {};

TEST_P(kelBaxEscapeHtmlTableTest, LeavesNoTextThatCouldEndAnElementOrAnAttribute) {
  EXPECT_EQ(KelBaxEscapeHtml(GetParam().text), GetParam().expected);
}

// Text that looks escaped already is still plain text: "&lt;" becomes "&amp;lt;", so a reader sees
// the four characters typed. Escaping a value twice therefore shows on the page.
INSTANTIATE_TEST_SUITE_P(
    Texts, kelBaxEscapeHtmlTableTest,
    testing::Values(escapeCase{"Empty", "", ""}, escapeCase{"Plain", "bruno.costa", "bruno.costa"},
                    escapeCase{"Script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
                    escapeCase{"DoubleQuotedAttribute", "\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
                    escapeCase{"SingleQuotedAttribute", "' onfocus='x", "&#39; onfocus=&#39;x"},
                    escapeCase{"ReferenceStaysText", "&lt;", "&amp;lt;"},
                    escapeCase{"EscapedTwiceIsEscapedAgain", "&amp;", "&amp;amp;"},
                    escapeCase{"QueryLink", "?user=a&b=<c>", "?user=a&amp;b=&lt;c&gt;"},
                    escapeCase{"AccentsUntouched", "Jo\u00e3o", "Jo\u00e3o"},
                    escapeCase{"LineEndsUntouched", "a\nb", "a\nb"}),
    [](const testing::TestParamInfo<escapeCase> &named) { return std::string(named.param.name); });

TEST(kelBaxFillPageTest, EscapesValuesAndDoesNotSearchThem) {
  // The value of a holds {{b}} itself and must come out literally in both places; filling it again
  // would let one value pull in another field.
  const auto filled =
      KelBaxFillPage("<p title=\"{{a}}\">{{b}}</p>{{a}}", {{"a", "\"{{b}}\""}, {"b", "<script>alert(1)</script>"}});
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, "<p title=\"&quot;{{b}}&quot;\">&lt;script&gt;alert(1)&lt;/script&gt;</p>&quot;{{b}}&quot;");
}

TEST(kelBaxFillPageTest, RefusesAPageWithAFieldNotGivenOrNotClosed) {
  // A field without a value and a {{ without its }} each give nothing, even with a given. Having
  // no fields is no failure.
  EXPECT_FALSE(KelBaxFillPage("<p>{{a}} {{missing}}</p>", {{"a", "1"}}));
  EXPECT_FALSE(KelBaxFillPage("<p>{{a</p>", {{"a", "1"}}));
  EXPECT_EQ(KelBaxFillPage("<p>no fields</p>", {}), std::optional<std::string>("<p>no fields</p>"));
}

TEST(kelBaxFillPageWithRowsTest, FillsEveryRowEscapedInItsPlace) {
  // The title's value is the rows' marker itself. Once escaped it cannot be taken for the place,
  // so the list lands only in the ul, and the {{t}} after it is still filled.
  const auto filled = KelBaxFillPageWithRows("<h1>{{t}}</h1><ul><!--rows--></ul>{{t}}", {{"t", "<!--rows-->"}},
                                             "<li id=\"{{n}}\">{{n}}</li>", {{{"n", "a"}}, {{"n", "\"><b>"}}});
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, "<h1>&lt;!--rows--&gt;</h1><ul><li id=\"a\">a</li><li id=\"&quot;&gt;&lt;b&gt;\">&quot;&gt;"
                     "&lt;b&gt;</li></ul>&lt;!--rows--&gt;");
  EXPECT_EQ(KelBaxFillPageWithRows("<ul><!--rows--></ul>", {}, "<li>{{n}}</li>", {}),
            std::optional<std::string>("<ul></ul>"));
}

TEST(kelBaxFillPageWithRowsTest, RefusesAPageWithoutItsPlaceOrARowThatCannotBeFilled) {
  EXPECT_FALSE(KelBaxFillPageWithRows("<ul></ul>", {}, "<li>{{n}}</li>", {{{"n", "a"}}}));
  // The first row fills and the second lacks n, so the whole page is refused rather than shown
  // with one row.
  EXPECT_FALSE(KelBaxFillPageWithRows("<ul><!--rows--></ul>", {}, "<li>{{n}}</li>", {{{"n", "a"}}, {}}));
  // Nothing is wrong with the rows here; x, after their place, has no value.
  EXPECT_FALSE(KelBaxFillPageWithRows("<ul><!--rows-->{{x}}</ul>", {}, "<li></li>", {}));
}

TEST(kelBaxWithTextTest, PutsTheValueAtTheFirstPlaceOnly) {
  // The second %s stays as text, unlike in printf, which would read an argument that was not
  // given.
  EXPECT_EQ(KelBaxWithText("You approved %s: %s.", "ana.silva"), "You approved ana.silva: %s.");
  EXPECT_EQ(KelBaxWithText("No place", "ana.silva"), "No place");
}

// The last line has no line end, so the exact comparison shows that capturing neither adds one nor
// loses a tail still in stdio's buffer.
void printTwoLines() {
  std::printf("first %d\n", 1);
  std::printf("second");
}

TEST(kelBaxCapturePageTest, ReturnsWhatThePageFunctionPrintedAndRestoresStdout) {
  FILE *const before = stdout;
  EXPECT_EQ(KelBaxCapturePage(printTwoLines), std::optional<std::string>("first 1\nsecond"));
  // Whatever prints after the capture needs the same stream back, so the pointer itself is
  // compared.
  EXPECT_EQ(stdout, before);
  EXPECT_FALSE(KelBaxCapturePage(nullptr));
}

} // namespace
