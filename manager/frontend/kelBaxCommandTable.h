// The 26 commands of kelBax: option letters and long names, the suboptions each accepts and counts,
// where each settles its language, and its handler.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>

#include "kelBaxErrors.h"
#include "kelBaxRunState.h"
#include "kelBaxSuboptionKeys.h"

enum kelBaxLanguageSettlingType {
  kelBaxLanguageBeforeCountCheck, // an empty language argument already means English
  kelBaxLanguageAfterCountCheck,
  kelBaxLanguageAfterSuboptions, // commands without required keys: the same point in practice
  kelBaxLanguageInHandler,       // -h: once the configuration has been read
};

using kelBaxCommandHandlerType = kelBaxErrorType (*)(kelBaxRunState &state);

struct kelBaxCommandType {
  char letter;
  kelBaxSuboptionSetType acceptedKeys;
  kelBaxSuboptionSetType countedKeys; // a subset of acceptedKeys
  std::uint32_t requiredKeys;
  kelBaxLanguageSettlingType languageSettling;
  kelBaxCommandHandlerType handler;
};

inline constexpr std::size_t kelBaxNumberOfCommands = 26;

extern const kelBaxCommandType kelBaxCommands[kelBaxNumberOfCommands];

// For getopt_long: the letters in table order, and the long names, each without argument and
// returning its letter, closed by an all-zero entry.
extern const char kelBaxShortOptions[];
extern const struct option kelBaxLongOptions[kelBaxNumberOfCommands + 1];

// Null for a letter outside the table (getopt_long's "?" among them).
const kelBaxCommandType *KelBaxFindCommand(int letter);
