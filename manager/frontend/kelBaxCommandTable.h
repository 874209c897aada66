// The commands of kelBax: option letters and long names, the suboptions each accepts and counts,
// where each settles its language, and its handler.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <span>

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
  const char *longName;
  kelBaxSuboptionSetType acceptedKeys;
  kelBaxSuboptionSetType countedKeys; // a subset of acceptedKeys
  std::uint32_t requiredKeys;
  kelBaxLanguageSettlingType languageSettling;
  kelBaxCommandHandlerType handler;
};

// Every command, in the help's order. Adding one is adding its row.
extern const std::span<const kelBaxCommandType> kelBaxCommands;

// For getopt_long, made from the table: the letters in table order, and the long names, each
// without argument and returning its letter, closed by an all-zero entry.
extern const char *const kelBaxShortOptions;
extern const struct option *const kelBaxLongOptions;

// Null for a letter outside the table (getopt_long's "?" among them).
const kelBaxCommandType *KelBaxFindCommand(int letter);
