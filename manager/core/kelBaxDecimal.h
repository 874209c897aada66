// The one reading of decimal numbers in kelBax: data-file fields, run-time overrides and the digits
// of suboptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// An unsigned decimal number filling the whole field; the empty field reads as 0. Signs, blanks
// and values beyond 64 bits are refused.
bool KelBaxParseNumber(std::string_view field, std::uint64_t *value);

// A run-time override: one digit or more and nothing else, at most maximum digits long and at most
// maximum in value; nothing otherwise.
std::optional<std::uint64_t> KelBaxParseOverride(std::string_view text, std::size_t maximumDigits,
                                                 std::uint64_t maximum);

// A suboption's digits (its alphabet admits nothing else), as strtoull reads them: a value past the
// largest 64-bit number stands for that number, and no digit at all for 0.
std::uint64_t KelBaxParseSaturatedNumber(std::string_view digits);
