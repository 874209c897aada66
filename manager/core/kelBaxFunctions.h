// Field validation and string helpers shared by every layer of kelBax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelBaxErrors.h"

// Alphabets. The order of kelBaxSaltCharacters and kelBaxPasswordCharacters matters: random salts and
// temporary passwords pick their characters by position.
inline constexpr const char kelBaxPathCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_ /";
inline constexpr const char kelBaxNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ";
inline constexpr const char kelBaxLanguageCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr const char kelBaxNicknameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.";
inline constexpr const char kelBaxEmailCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._@";
inline constexpr const char kelBaxPasswordCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!.";
inline constexpr const char kelBaxSaltCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./";
inline constexpr const char kelBaxEncodedPasswordCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./$";
inline constexpr const char kelBaxDigitCharacters[] = "0123456789";

// Field limits (characters, without the terminating byte of the original fixed buffers).
inline constexpr std::size_t kelBaxMaximumNicknameLength = 32;
inline constexpr std::size_t kelBaxMaximumNameLength = 32;
inline constexpr std::size_t kelBaxMaximumLanguageLength = 32;
inline constexpr std::size_t kelBaxMaximumEmailLength = 48;
inline constexpr std::size_t kelBaxMaximumNumberLength = 20;
inline constexpr std::size_t kelBaxMaximumPasswordLength = 256;
inline constexpr std::size_t kelBaxMaximumConfigurationFileNameLength = 255;
inline constexpr std::size_t kelBaxMaximumDirectoryLength = 1024;
inline constexpr std::size_t kelBaxMaximumFileNameLength = 255;
// A joined file name is cut after this many characters.
inline constexpr std::size_t kelBaxMaximumAbsoluteFileNameLength = 1277;

// Length is judged before characters: an overlong text is 5 even when it also holds bad bytes.
kelBaxErrorType KelBaxCheckStringField(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                       std::uint64_t maximumLength);

// As KelBaxCheckStringField, collapsing every failure into 7, and refusing a second full stop.
kelBaxErrorType KelBaxCheckNickname(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                    std::uint64_t maximumLength);

// As KelBaxCheckStringField, collapsing every failure into 8, and refusing a second at sign.
kelBaxErrorType KelBaxCheckEmail(const char *text, const char *alphabet, std::uint64_t minimumLength,
                                 std::uint64_t maximumLength);

// Plain concatenation: the directory must end in "/" to name a file inside it.
kelBaxErrorType KelBaxGetAbsoluteFileName(const char *directory, const char *fileName, std::string &result);

// Field splitter of the data-file readers. Unlike strtok, consecutive delimiters give empty fields and
// leading ones are not skipped; a trailing delimiter gives no empty last field ("a:" is "a" alone).
class kelBaxFieldSplitter {
public:
  explicit kelBaxFieldSplitter(std::string_view text) : rest_(text), active_(true) {}

  // The next field, or nothing once the text is used up.
  std::optional<std::string_view> KelBaxSliceString(std::string_view delimiters);

private:
  std::string_view rest_;
  bool active_;
};

// 0 when first is a prefix of second; otherwise the difference of the first differing bytes, taken
// as unsigned values, the end of second counting as 0.
int KelBaxCheckPrefix(const char *first, const char *second);

// Never fails: anything but the known Portuguese names means English.
kelBaxLanguageType KelBaxGetLanguageIndex(const char *text);
