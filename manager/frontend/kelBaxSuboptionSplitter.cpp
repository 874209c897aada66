/*
 * Cuts the first suboption off an argument and looks its key up in the table of names. The results
 * are views into the caller's text, which must outlive them. Separators after the suboption are
 * dropped, so the rest can be split again in the same way.
 */
#include "kelBaxSuboptionSplitter.h"

#include "kelBaxSuboptionKeys.h"

namespace {

bool isSeparator(char character) { return character == ',' || character == ' ' || character == '\t'; }

std::size_t skipSeparators(std::string_view text, std::size_t position) {
  while (position < text.size() && isSeparator(text[position]))
    ++position;
  return position;
}

} // namespace

kelBaxSplitSuboptionType KelBaxSplitSuboption(std::string_view argument) {
  kelBaxSplitSuboptionType result{{}, std::nullopt, {}, -1};
  std::size_t position = skipSeparators(argument, 0);
  // Nothing but separators: the key stays empty and the index -1.
  if (position == argument.size())
    return result;

  // The key's first character belongs to it even when it is an "=".
  const std::size_t keyStart = position++;
  while (position < argument.size() && !isSeparator(argument[position]) && argument[position] != '=')
    ++position;
  result.key = argument.substr(keyStart, position - keyStart);

  if (position < argument.size()) {
    // In "user =ana" the blank ends the key first, so there is no value and the rest is "=ana".
    if (argument[position] == '=') {
      const std::size_t valueStart = ++position;
      // Only a separator ends the value: "a=b=c" gives "b=c".
      while (position < argument.size() && !isSeparator(argument[position]))
        ++position;
      result.value = argument.substr(valueStart, position - valueStart);
    }
    if (position < argument.size())
      ++position; // the separator that ended the key or the value
    position = skipSeparators(argument, position);
  }
  result.rest = argument.substr(position);

  // Whole names are compared, with case: "Key" stays at -1.
  for (int index = 0; kelBaxSuboptions[index] != nullptr; ++index)
    if (result.key == kelBaxSuboptions[index]) {
      result.index = index;
      break;
    }
  return result;
}
