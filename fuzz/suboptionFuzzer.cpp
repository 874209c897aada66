// One command-line argument through the suboption split and the check of its value, for every key's
// rule: the split must cut the argument into parts of itself, and a value the check stores must keep
// to its key's characters and length.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "kelBax.h"
#include "kelBaxFuzzSupport.h"
#include "kelBaxSuboptionKeys.h"
#include "kelBaxSuboptionSplitter.h"

namespace {

bool isSeparator(char character) { return character == ',' || character == ' ' || character == '\t'; }

struct referenceSplit {
  std::string key;
  std::optional<std::string> value;
  std::string rest;
};

// The BSD way, step by step: skip separators; the key runs to a separator, "=" or the end, its
// first character included whatever it is; after "=", the value runs to a separator or the end;
// the separators after it are skipped and what follows is the rest.
referenceSplit splitByHand(const std::string &argument) {
  referenceSplit split;
  std::size_t at = 0;
  while (at < argument.size() && isSeparator(argument[at]))
    ++at;
  if (at == argument.size())
    return split;
  split.key += argument[at++];
  while (at < argument.size() && !isSeparator(argument[at]) && argument[at] != '=')
    split.key += argument[at++];
  if (at < argument.size() && argument[at] == '=') {
    ++at;
    split.value.emplace();
    while (at < argument.size() && !isSeparator(argument[at]))
      *split.value += argument[at++];
  }
  while (at < argument.size() && isSeparator(argument[at]))
    ++at;
  split.rest = argument.substr(at);
  return split;
}

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // An argument of the command line is a C text.
  const std::string argument(kelBaxFuzz::text(data, size).substr(0, kelBaxFuzz::text(data, size).find('\0')));
  const std::string_view whole(argument);
  const kelBaxSplitSuboptionType split = KelBaxSplitSuboption(whole);

  const referenceSplit expected = splitByHand(argument);
  if (split.key != expected.key || split.value.has_value() != expected.value.has_value() ||
      (split.value && *split.value != *expected.value) || split.rest != expected.rest)
    kelBaxFuzz::fail("the split differs from the BSD way");
  if (!inside(split.key, whole) || (split.value && !inside(*split.value, whole)) || !inside(split.rest, whole))
    kelBaxFuzz::fail("a part of the split lies outside its argument");
  if (!split.rest.empty() && split.rest.data() + split.rest.size() != whole.data() + whole.size())
    kelBaxFuzz::fail("the rest does not run to the end of the argument");
  if (!split.rest.empty() && isSeparator(split.rest.front()))
    kelBaxFuzz::fail("the rest begins with a separator");
  if (split.index >= 0 &&
      (split.index >= static_cast<int>(kelBaxNumberOfSuboptions) || split.key != kelBaxSuboptions[split.index]))
    kelBaxFuzz::fail("the split names a key other than its own");
  if (split.index < 0)
    for (std::size_t index = 0; index < kelBaxNumberOfSuboptions; ++index)
      if (split.key == kelBaxSuboptions[index])
        kelBaxFuzz::fail("a known key was not recognised");
  if (!split.value)
    return 0;

  const std::string value(*split.value);
  const std::string rest(split.rest);
  for (std::size_t index = 0; index < kelBaxNumberOfSuboptions; ++index) {
    const kelBaxSuboptionRuleType &rule = kelBaxSuboptionRules[index];
    std::string destination;
    const kelBaxErrorType result = KelBaxValidateArgument(rest.c_str(), value.c_str(), 1, rule.maximumLength,
                                                          rule.characters, destination, rule.joinedTooLong);
    if (result != kelBaxOk) {
      if (result != kelBaxInvalidArgument && result != rule.joinedTooLong)
        kelBaxFuzz::fail("the check gave a code outside its contract");
      continue;
    }
    if (destination.empty() || destination.size() > static_cast<std::size_t>(rule.maximumLength))
      kelBaxFuzz::fail("a stored value breaks its key's length");
    for (const char character : destination)
      if (character == '\0' || std::strchr(rule.characters, character) == nullptr)
        kelBaxFuzz::fail("a stored value holds a character outside its key's alphabet");
    if (destination != (rest.empty() ? value : value + " " + rest))
      kelBaxFuzz::fail("a stored value is not the value joined with its rest");
    std::string second = destination;
    if (KelBaxValidateArgument(rest.c_str(), value.c_str(), 1, rule.maximumLength, rule.characters, second,
                               rule.joinedTooLong) != kelBaxArgumentSetTwice ||
        second != destination)
      kelBaxFuzz::fail("a second value for the same key was not refused");
  }
  return 0;
}
