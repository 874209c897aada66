/*
 * Checks text fields against an alphabet and length limits, and builds file names, splits lines
 * and reads language choices on top of plain C strings and views. The nickname and email checks go
 * through one helper that adds a separator rule to KelBaxCheckStringField, and file names pass the
 * same field check before they are joined. Only the splitter keeps state between calls.
 */
#include "kelBaxFunctions.h"

#include <cstring>

kelBaxErrorType KelBaxCheckStringField(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                       std::uint64_t maximumLength) {
  if (text == nullptr || alphabet == nullptr)
    return kelBaxNullPointer;
  if (minimumLength > maximumLength || minimumLength == 0)
    return kelBaxInvalidLength;
  const std::size_t length = std::strlen(text);
  if (length < minimumLength || length > maximumLength)
    return kelBaxInvalidStringLength;
  // The loop ends before the terminating zero, which strchr would otherwise find in any alphabet.
  for (std::size_t index = 0; index < length; ++index)
    if (std::strchr(alphabet, text[index]) == nullptr)
      return kelBaxInvalidCharacter;
  return kelBaxOk;
}

namespace {

// Reversed limits are tested here first so that they keep code 4; a zero minimum or a null text
// comes back as failure.
kelBaxErrorType checkWithSingleSeparator(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                         std::uint64_t maximumLength, char separator, kelBaxErrorType failure) {
  if (minimumLength > maximumLength)
    return kelBaxInvalidLength;
  if (KelBaxCheckStringField(text, alphabet, minimumLength, maximumLength) != kelBaxOk)
    return failure;
  // The separator is optional: with a full stop, "ana" and "ana.b" pass and "a.b.c" fails.
  const char *first = std::strchr(text, separator);
  if (first != nullptr && std::strchr(first + 1, separator) != nullptr)
    return failure;
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxCheckNickname(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                    std::uint64_t maximumLength) {
  return checkWithSingleSeparator(text, alphabet, minimumLength, maximumLength, '.', kelBaxInvalidUsername);
}

kelBaxErrorType KelBaxCheckEmail(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                 std::uint64_t maximumLength) {
  return checkWithSingleSeparator(text, alphabet, minimumLength, maximumLength, '@', kelBaxInvalidEmail);
}

kelBaxErrorType KelBaxGetAbsoluteFileName(const char *directory, const char *fileName, std::string &result) {
  if (directory == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  if (KelBaxCheckStringField(directory, kelBaxPathCharacters, 1, kelBaxMaximumDirectoryLength) != kelBaxOk)
    return kelBaxInvalidFilePath;
  if (KelBaxCheckStringField(fileName, kelBaxPathCharacters, 1, kelBaxMaximumFileNameLength) != kelBaxOk)
    return kelBaxInvalidFileName;
  result.assign(directory);
  result.append(fileName);
  // The two limits allow 1024 + 255 = 1279 characters, so the longest joins lose up to two from
  // the end and still return kelBaxOk.
  if (result.size() > kelBaxMaximumAbsoluteFileNameLength)
    result.resize(kelBaxMaximumAbsoluteFileNameLength);
  return kelBaxOk;
}

// "a::b" gives "a", an empty field, "b", then nothing. The fields are views into the caller's
// text, which must outlive them.
std::optional<std::string_view> kelBaxFieldSplitter::KelBaxSliceString(std::string_view delimiters) {
  if (!active_)
    return std::nullopt;
  // Every reader splits at one delimiter; find() scans for it at once, where find_first_of()
  // would search the delimiters once per byte of the line.
  const std::size_t end = delimiters.size() == 1 ? rest_.find(delimiters.front()) : rest_.find_first_of(delimiters);
  if (end != std::string_view::npos) {
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return field;
  }
  if (rest_.empty())
    return std::nullopt;
  const std::string_view field = rest_;
  rest_ = {};
  active_ = false;
  return field;
}

// When second ends first, its zero differs from the byte in first, so the loop returns before
// reading past it: "abc" against "ab" gives 99.
int KelBaxCheckPrefix(const char *first, const char *second) {
  const auto *a = reinterpret_cast<const unsigned char *>(first);
  const auto *b = reinterpret_cast<const unsigned char *>(second);
  for (; *a != 0; ++a, ++b)
    if (*a != *b)
      return static_cast<int>(*a) - static_cast<int>(*b);
  return 0;
}

// Matching is exact and case-sensitive, so "Portuguese" gives English; the digits accepted are the
// enum's own values.
kelBaxLanguageType KelBaxGetLanguageIndex(const char *text) {
  if (text == nullptr)
    return kelBaxEnglish;
  for (const char *name : {"kelBaxEnglish", "english", "0"})
    if (std::strcmp(text, name) == 0)
      return kelBaxEnglish;
  for (const char *name : {"kelBaxPortuguese", "portuguese", "1"})
    if (std::strcmp(text, name) == 0)
      return kelBaxPortuguese;
  return kelBaxEnglish;
}
