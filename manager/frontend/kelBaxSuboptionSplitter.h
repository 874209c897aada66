// Splitting one command-line argument into a key, a value and the rest, the BSD getsubopt way
// (whatever the platform's own getsubopt does).
#pragma once

#include <optional>
#include <string_view>

struct kelBaxSplitSuboptionType {
  std::string_view key;
  std::optional<std::string_view> value; // absent unless the key ended at "="
  std::string_view rest;                 // what follows the value and its separators
  int index;                             // into kelBaxSuboptions, -1 when unknown
};

kelBaxSplitSuboptionType KelBaxSplitSuboption(std::string_view argument);
