/*
 * Checks small text helpers: tests of single fields, joining a directory and a file name,
 * splitting at delimiters, comparing prefixes and looking up a language. The field checks return
 * one error code, so for a text that breaks several rules the cases fix which one is reported. The
 * splitter keeps its place between calls and hands out one field at a time until an empty optional
 * ends the sequence.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kelBaxFunctions.h"

namespace {

struct fieldCase {
  const char *text;
  const char *alphabet;
  // Must be at least 1: with 0 the call answers kelBaxInvalidLength even for a text that would
  // fit.
  std::uint64_t minimum;
  std::uint64_t maximum;
  kelBaxErrorType expected;
};

// Readable test names instead of the bytes of the struct.
void PrintTo(const fieldCase &c, std::ostream *out) {
  *out << '"' << (c.text ? c.text : "(null)") << "\" " << c.minimum << ".." << c.maximum;
}

class kelBaxCheckStringFieldTest : public ::testing::TestWithParam<fieldCase> {};

// The bounds are judged before the text: "abc" is too long for 3..2 as well, yet the answer is
// kelBaxInvalidLength and not kelBaxInvalidStringLength.
TEST_P(kelBaxCheckStringFieldTest, ChecksInOrder) {
  const fieldCase &c = GetParam();
  EXPECT_EQ(KelBaxCheckStringField(c.text, c.alphabet, c.minimum, c.maximum), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, kelBaxCheckStringFieldTest,
                         ::testing::Values(fieldCase{"abc", kelBaxNameCharacters, 1, 32, kelBaxOk},
                                           fieldCase{nullptr, kelBaxNameCharacters, 1, 32, kelBaxNullPointer},
                                           fieldCase{"abc", nullptr, 1, 32, kelBaxNullPointer},
                                           fieldCase{"abc", kelBaxNameCharacters, 0, 32, kelBaxInvalidLength},
                                           fieldCase{"abc", kelBaxNameCharacters, 3, 2, kelBaxInvalidLength},
                                           fieldCase{"", kelBaxNameCharacters, 1, 32, kelBaxInvalidStringLength},
                                           fieldCase{"ab:c", kelBaxNameCharacters, 1, 32, kelBaxInvalidCharacter},
                                           // length is judged before characters
                                           fieldCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:!", kelBaxNameCharacters, 1, 32,
                                                     kelBaxInvalidStringLength},
                                           fieldCase{"\xe9t\xe9", kelBaxNameCharacters, 1, 32, kelBaxInvalidCharacter},
                                           fieldCase{"a", "", 1, 32, kelBaxInvalidCharacter}));

TEST(kelBaxCheckNickname, OneFullStopAtMost) {
  EXPECT_EQ(KelBaxCheckNickname("a.b", kelBaxNicknameCharacters, 1, 32), kelBaxOk);
  EXPECT_EQ(KelBaxCheckNickname("a.b.c", kelBaxNicknameCharacters, 1, 32), kelBaxInvalidUsername);
  // Null gives the nickname's own error here, not the kelBaxNullPointer of KelBaxCheckStringField,
  // while bad bounds keep the shared kelBaxInvalidLength.
  EXPECT_EQ(KelBaxCheckNickname(nullptr, kelBaxNicknameCharacters, 1, 32), kelBaxInvalidUsername);
  EXPECT_EQ(KelBaxCheckNickname("ab", kelBaxNicknameCharacters, 3, 2), kelBaxInvalidLength);
}

TEST(kelBaxCheckEmail, OneAtSignAtMost) {
  EXPECT_EQ(KelBaxCheckEmail("a@b@c", kelBaxEmailCharacters, 1, 48), kelBaxInvalidEmail);
  // A text without an at sign passes, so kelBaxOk does not mean that the address is complete.
  EXPECT_EQ(KelBaxCheckEmail("ab", kelBaxEmailCharacters, 1, 48), kelBaxOk);
  // The number of at signs is fine here, so it is the "+" that is refused, and as
  // kelBaxInvalidEmail instead of kelBaxInvalidCharacter.
  EXPECT_EQ(KelBaxCheckEmail("a+b@c", kelBaxEmailCharacters, 1, 48), kelBaxInvalidEmail);
}

TEST(kelBaxGetAbsoluteFileName, JoinsWithoutSeparator) {
  std::string result;
  EXPECT_EQ(KelBaxGetAbsoluteFileName("/srv/data/", "users", result), kelBaxOk);
  EXPECT_EQ(result, "/srv/data/users");
  // The directory must bring its own final slash; without it the two names run together and the
  // call still succeeds.
  EXPECT_EQ(KelBaxGetAbsoluteFileName("/srv/data", "users", result), kelBaxOk);
  EXPECT_EQ(result, "/srv/datausers");
  EXPECT_EQ(KelBaxGetAbsoluteFileName("/srv/data/", "", result), kelBaxInvalidFileName);
  EXPECT_EQ(KelBaxGetAbsoluteFileName("~/data/", "users", result), kelBaxInvalidFilePath);
  EXPECT_EQ(KelBaxGetAbsoluteFileName(nullptr, "users", result), kelBaxNullPointer);
}

TEST(kelBaxGetAbsoluteFileName, LongJoinIsCut) {
  // The directory has 1 + 1022 + 1 characters and the file 255, 1279 together. What lies past the
  // limit is dropped from the end and the result is still kelBaxOk, so a caller cannot tell from
  // the code that a name was cut.
  const std::string directory = "/" + std::string(1022, 'd') + "/";
  const std::string file(255, 'f');
  std::string result;
  ASSERT_EQ(KelBaxGetAbsoluteFileName(directory.c_str(), file.c_str(), result), kelBaxOk);
  EXPECT_EQ(result.size(), kelBaxMaximumAbsoluteFileNameLength);
  EXPECT_EQ(result, (directory + file).substr(0, kelBaxMaximumAbsoluteFileNameLength));
}

// An empty field is an optional that holds "", so the loop goes on past it; an optional without a
// value ends it. Each field is copied into a string of its own, so the result outlives the
// splitter.
std::vector<std::string> split(const std::string &text, const char *delimiters) {
  kelBaxFieldSplitter splitter(text);
  std::vector<std::string> fields;
  while (auto field = splitter.KelBaxSliceString(delimiters))
    fields.emplace_back(*field);
  return fields;
}

TEST(kelBaxFieldSplitter, FieldSequence) {
  using fields = std::vector<std::string>;
  EXPECT_EQ(split("5:aaa.ccc::1:Aaa Bbbb Ccc:zz", ":"), (fields{"5", "aaa.ccc", "", "1", "Aaa Bbbb Ccc", "zz"}));
  // A delimiter at the end starts no further field, whereas one at the front, as in ":a" below,
  // leaves an empty field before it.
  EXPECT_EQ(split("a:", ":"), (fields{"a"}));
  EXPECT_EQ(split("", ":"), fields{});
  EXPECT_EQ(split(":a", ":"), (fields{"", "a"}));
  EXPECT_EQ(split("1::x", ":"), (fields{"1", "", "x"}));
  EXPECT_EQ(split("ana@example.org", "@"), (fields{"ana", "example.org"}));
}

TEST(kelBaxFieldSplitter, StaysExhausted) {
  kelBaxFieldSplitter splitter("a:b");
  EXPECT_EQ(splitter.KelBaxSliceString(":"), "a");
  EXPECT_EQ(splitter.KelBaxSliceString(":"), "b");
  EXPECT_FALSE(splitter.KelBaxSliceString(":"));
  EXPECT_FALSE(splitter.KelBaxSliceString(":"));
}

TEST(kelBaxCheckPrefix, ComparesAsUnsignedBytes) {
  // The first argument is the prefix and the comparison ends with it, so the order matters: "ab"
  // matches "abc", but "abc" against "ab" comes out greater.
  EXPECT_EQ(KelBaxCheckPrefix("ab", "abc"), 0);
  EXPECT_EQ(KelBaxCheckPrefix("abc", "abc"), 0);
  EXPECT_EQ(KelBaxCheckPrefix("", "anything"), 0);
  EXPECT_GT(KelBaxCheckPrefix("abc", "ab"), 0);
  EXPECT_LT(KelBaxCheckPrefix("abc", "abd"), 0);
  // As unsigned bytes this is 240 against 97; a signed char would make the first negative and turn
  // the result round.
  EXPECT_GT(KelBaxCheckPrefix("\xf0", "a"), 0);
}

// Names are matched with their case, and null, empty or unknown ones fall back to English, so a
// caller cannot tell a mistyped name from a choice of English.
TEST(kelBaxGetLanguageIndex, KnownNamesOnly) {
  EXPECT_EQ(KelBaxGetLanguageIndex("portuguese"), kelBaxPortuguese);
  EXPECT_EQ(KelBaxGetLanguageIndex("1"), kelBaxPortuguese);
  EXPECT_EQ(KelBaxGetLanguageIndex("kelBaxPortuguese"), kelBaxPortuguese);
  EXPECT_EQ(KelBaxGetLanguageIndex("Portuguese"), kelBaxEnglish);
  EXPECT_EQ(KelBaxGetLanguageIndex("2"), kelBaxEnglish);
  EXPECT_EQ(KelBaxGetLanguageIndex(""), kelBaxEnglish);
  EXPECT_EQ(KelBaxGetLanguageIndex(nullptr), kelBaxEnglish);
  EXPECT_EQ(KelBaxGetLanguageIndex("klingon"), kelBaxEnglish);
}

} // namespace
