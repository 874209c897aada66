// The suboption keys of the command line and the rules of their values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelBaxErrors.h"

// Index order of kelBaxSuboptions; the run state keeps one argument buffer per index.
enum kelBaxSuboptionIndexType : std::uint32_t {
  kelBaxConfigurationSuboption = 0,
  kelBaxLanguageSuboption = 1,
  kelBaxUidSuboption = 2,
  kelBaxUserSuboption = 3,
  kelBaxUsernameSuboption = 4,
  kelBaxConfirmUsernameSuboption = 5,
  kelBaxEmailSuboption = 6,
  kelBaxConfirmEmailSuboption = 7,
  kelBaxProfileSuboption = 8,
  kelBaxFriendEmailSuboption = 9,
  kelBaxKeySuboption = 10,
  kelBaxDirectorySuboption = 11,
  kelBaxFormatSuboption = 12,
  kelBaxPasswordsSuboption = 13,
  kelBaxFileSuboption = 14,
};

inline constexpr std::size_t kelBaxNumberOfSuboptions = 15;

// The key names, closed by a null entry.
extern const char *const kelBaxSuboptions[kelBaxNumberOfSuboptions + 1];

struct kelBaxSuboptionRuleType {
  int maximumLength; // 0: no command accepts the key
  const char *characters;
  kelBaxErrorType joinedTooLong; // the value with the rest of its argument exceeds maximumLength
};

extern const kelBaxSuboptionRuleType kelBaxSuboptionRules[kelBaxNumberOfSuboptions];

// A set of keys, one bit per index.
using kelBaxSuboptionSetType = std::uint32_t;

constexpr kelBaxSuboptionSetType KelBaxSuboptionBit(kelBaxSuboptionIndexType index) {
  return kelBaxSuboptionSetType{1} << index;
}

constexpr bool KelBaxHasSuboption(kelBaxSuboptionSetType set, kelBaxSuboptionIndexType index) {
  return (set & KelBaxSuboptionBit(index)) != 0;
}
