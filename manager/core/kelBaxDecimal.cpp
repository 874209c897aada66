/*
 * Turns decimal text into 64-bit numbers, with three answers to bad input: refusal, refusal under
 * tighter limits, or saturation. All of them build the number digit by digit through one overflow
 * check.
 */
#include "kelBaxDecimal.h"

#include <limits>

namespace {

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Adds digit to number unless that passes the largest value.
bool appendDigit(std::uint64_t &number, char character) {
  const auto digit = static_cast<std::uint64_t>(character - '0');
  // Tested before multiplying, as unsigned overflow would wrap unnoticed: after
  // 1844674407370955161 a 5 still fits, while a 6 lowers the limit to 1844674407370955160 and is
  // refused.
  if (number > (largest - digit) / 10)
    return false;
  number = number * 10 + digit;
  return true;
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

} // namespace

bool KelBaxParseNumber(std::string_view field, std::uint64_t *value) {
  std::uint64_t number = 0;
  for (const char character : field)
    if (!isDigit(character) || !appendDigit(number, character))
      return false;
  *value = number;
  return true;
}

std::optional<std::uint64_t> KelBaxParseOverride(std::string_view text, std::size_t maximumDigits,
                                                 std::uint64_t maximum) {
  // Leading zeros count as digits: with a maximum of 3, "0007" is refused.
  if (text.empty() || text.size() > maximumDigits)
    return std::nullopt;
  std::uint64_t number = 0;
  if (!KelBaxParseNumber(text, &number) || number > maximum)
    return std::nullopt;
  return number;
}

std::uint64_t KelBaxParseSaturatedNumber(std::string_view digits) {
  std::uint64_t number = 0;
  // A non-digit ends the number, so "12x" gives 12; a digit that no longer fits gives the largest
  // value.
  for (const char character : digits)
    if (!isDigit(character) || !appendDigit(number, character))
      return isDigit(character) ? largest : number;
  return number;
}
