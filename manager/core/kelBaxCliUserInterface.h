// Prompts, confirmations and headings of the command line, in both languages.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kelBaxNumberOfCliMessages = 23;

// Indexed [language][message]. Trailing blanks belong to the prompts.
extern const char *const kelBaxCliMessages[2][kelBaxNumberOfCliMessages];

const char *KelBaxGetCliUserInterface(std::uint32_t message, std::uint32_t language);
