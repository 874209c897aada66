/*
 * Pins down three readers of decimal text that part ways on input past their limits. One takes a
 * digit count and a maximum and gives no value when either is passed, one stays at the largest
 * 64-bit number, and one reports failure through its result and hands the number out through a
 * pointer. The first runs over a table of named cases, the others over inline ones. All three meet
 * 18446744073709551616, one past the 64-bit maximum.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelBaxDecimal.h"

namespace {

constexpr std::uint64_t largest = UINT64_MAX;

struct overrideCase {
  // Ends up in the test's name, so it must be unique in the table and made of letters, digits or
  // underscores.
  const char *label;
  std::string_view text;
  // Leading zeros count: with 9, "000000005" reads as 5, while "0000000005" is refused although
  // its value is the same.
  std::size_t maximumDigits;
  std::uint64_t maximum;
  std::optional<std::uint64_t> expected;
};

void PrintTo(const overrideCase &given, std::ostream *out) { KelBaxPrintCaseText(given.label, out); }

class kelBaxParseOverrideTest : public ::testing::TestWithParam<overrideCase> {};

TEST_P(kelBaxParseOverrideTest, ReadsDigitsWithinBothBounds) {
  const overrideCase &given = GetParam();
  EXPECT_EQ(KelBaxParseOverride(given.text, given.maximumDigits, given.maximum), given.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, kelBaxParseOverrideTest,
    ::testing::Values(overrideCase{"Plain", "60", 9, 86400, 60}, overrideCase{"Zero", "0", 9, 86400, 0},
                      overrideCase{"AtTheMaximum", "86400", 9, 86400, 86400},
                      overrideCase{"PastTheMaximum", "86401", 9, 86400, std::nullopt},
                      overrideCase{"Empty", "", 9, 86400, std::nullopt},
                      overrideCase{"Sign", "+5", 9, 86400, std::nullopt},
                      overrideCase{"Blank", "5 ", 9, 86400, std::nullopt},
                      overrideCase{"NineDigits", "000000005", 9, 86400, 5},
                      overrideCase{"TenDigits", "0000000005", 9, 86400, std::nullopt},
                      overrideCase{"PastSixtyFourBits", "18446744073709551616", 30, largest, std::nullopt}),
    [](const ::testing::TestParamInfo<overrideCase> &named) { return std::string(named.param.label); });

TEST(kelBaxParseSaturatedNumberTest, ReadsAsStrtoullDoes) {
  EXPECT_EQ(KelBaxParseSaturatedNumber(""), 0u);
  EXPECT_EQ(KelBaxParseSaturatedNumber("3"), 3u);
  EXPECT_EQ(KelBaxParseSaturatedNumber("0042"), 42u);
  EXPECT_EQ(KelBaxParseSaturatedNumber("18446744073709551615"), largest);
  // One past the maximum stays there instead of wrapping round to 0.
  EXPECT_EQ(KelBaxParseSaturatedNumber("18446744073709551616"), largest);
  EXPECT_EQ(KelBaxParseSaturatedNumber("99999999999999999999999"), largest);
}

TEST(kelBaxParseNumberTest, FillsTheWholeFieldWithinSixtyFourBits) {
  // Starts at a value no check expects, so the 0 for an empty field must come from the call.
  std::uint64_t value = 7;
  EXPECT_TRUE(KelBaxParseNumber("", &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(KelBaxParseNumber("18446744073709551615", &value));
  EXPECT_EQ(value, largest);
  EXPECT_FALSE(KelBaxParseNumber("18446744073709551616", &value));
  EXPECT_FALSE(KelBaxParseNumber("1:", &value));
  EXPECT_FALSE(KelBaxParseNumber("-1", &value));
}

} // namespace
