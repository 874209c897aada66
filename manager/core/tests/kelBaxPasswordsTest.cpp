/*
 * Password handling is tested from the bottom up: random strings, recognition of the crypt method,
 * encoding, and checking a password against a stored encoding. Encodings with a random salt can be
 * tested only by their shape and by checking them again, so fixed salts with known results cover
 * the exact output. Checking depends on the other steps, since it recognises the method, extracts
 * the salt and encodes the given password again. Outputs are preset with a marker in the refusal
 * tests to show that a failed call writes nothing.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <set>
#include <string>

#include "kelBaxFunctions.h"
#include "kelBaxPasswords.h"

namespace {

kelBaxSecret secretOf(const char *text) {
  kelBaxSecret secret;
  secret.assign(text);
  return secret;
}

// Empty text passes too, so callers have to check the length separately.
bool onlyFrom(const std::string &text, const char *alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

TEST(kelBaxCreateRandomString, DrawsFromTheAlphabet) {
  std::string result;
  ASSERT_EQ(KelBaxCreateRandomString(kelBaxSaltCharacters, 19, &result), kelBaxOk);
  EXPECT_EQ(result.size(), 19u);
  EXPECT_TRUE(onlyFrom(result, kelBaxSaltCharacters));

  // With two letters and 200 draws, the chance that one of them is absent is 2 in 2^200, so the
  // two searches below will not fail by bad luck.
  ASSERT_EQ(KelBaxCreateRandomString("ab", 200, &result), kelBaxOk);
  EXPECT_TRUE(onlyFrom(result, "ab"));
  EXPECT_NE(result.find('a'), std::string::npos);
  EXPECT_NE(result.find('b'), std::string::npos);
}

TEST(kelBaxCreateRandomString, ReachesEveryCharacterOfTheAlphabet) {
  std::string result;
  // Enough draws make a missing character practically impossible: with 70 characters, for example,
  // a given one is missed with probability of about e^-117. An index range that is one too short
  // would leave out the last character on each run and fail here. Equal sizes also require that
  // the alphabet holds no character twice.
  ASSERT_EQ(KelBaxCreateRandomString(kelBaxPasswordCharacters, 8192, &result), kelBaxOk);
  EXPECT_EQ(std::set<char>(result.begin(), result.end()).size(), std::string(kelBaxPasswordCharacters).size());
}

// Uses the overload that fills a secret instead of a string. Two results of 16 characters would be
// equal if the generator were seeded the same way for each call.
TEST(kelBaxCreateRandomString, SuccessiveDrawsAreUnrelated) {
  kelBaxSecret first;
  kelBaxSecret second;
  ASSERT_EQ(KelBaxCreateRandomString(kelBaxPasswordCharacters, 16, &first), kelBaxOk);
  ASSERT_EQ(KelBaxCreateRandomString(kelBaxPasswordCharacters, 16, &second), kelBaxOk);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(onlyFrom(std::string(first.view()), kelBaxPasswordCharacters));
}

TEST(kelBaxCreateRandomString, RefusesBadArgumentsAndLeavesTheResult) {
  std::string result = "untouched";
  kelBaxSecret secret = secretOf("untouched");
  EXPECT_EQ(KelBaxCreateRandomString(nullptr, 4, &result), kelBaxNullPointer);
  // The cast selects the string overload; a bare nullptr would fit the secret overload equally
  // well and the call would not compile.
  EXPECT_EQ(KelBaxCreateRandomString(kelBaxSaltCharacters, 4, static_cast<std::string *>(nullptr)), kelBaxNullPointer);
  EXPECT_EQ(KelBaxCreateRandomString(kelBaxSaltCharacters, 0, &result), kelBaxInvalidLength);
  EXPECT_EQ(KelBaxCreateRandomString("", 4, &result), kelBaxInvalidLength);
  // A secret has a fixed capacity, and one character more is refused outright instead of being cut
  // to fit.
  EXPECT_EQ(KelBaxCreateRandomString(kelBaxSaltCharacters, kelBaxSecret::kelBaxCapacity + 1, &secret),
            kelBaxInvalidLength);
  EXPECT_EQ(result, "untouched");
  EXPECT_EQ(secret.view(), "untouched");
}

// The algorithm is compared only when success is expected; in the refused cases its value is a
// filler.
struct algorithmCase {
  const char *encoding;
  kelBaxErrorType expected;
  kelBaxCryptAlgorithmType algorithm;
};

void PrintTo(const algorithmCase &c, std::ostream *out) { KelBaxPrintCaseText(c.encoding, out); }

class kelBaxGetCryptAlgorithmTest : public ::testing::TestWithParam<algorithmCase> {};

TEST_P(kelBaxGetCryptAlgorithmTest, RecognisesTheMethod) {
  const algorithmCase &c = GetParam();
  // 99 is none of the methods expected in the table, so finding it again after a refusal proves
  // that the output was not written.
  kelBaxCryptAlgorithmType algorithm = static_cast<kelBaxCryptAlgorithmType>(99);
  EXPECT_EQ(KelBaxGetCryptAlgorithm(c.encoding, &algorithm), c.expected);
  EXPECT_EQ(algorithm, c.expected == kelBaxOk ? c.algorithm : static_cast<kelBaxCryptAlgorithmType>(99));
}

// DES has no prefix and is recognised by form: exactly 13 characters from the salt alphabet, so
// 12, 14 or a '!' are refused. The other methods are recognised by their first two characters
// alone, as "$5" and "$5x anything" show. Success here therefore does not mean that the rest of
// the encoding is well formed.
INSTANTIATE_TEST_SUITE_P(Cases, kelBaxGetCryptAlgorithmTest,
                         ::testing::Values(algorithmCase{"abNANd1rDfiNc", kelBaxOk, kelBaxDes},
                                           algorithmCase{"./0123456789A", kelBaxOk, kelBaxDes},
                                           algorithmCase{"abNANd1rDfiN", kelBaxInvalidEncryptionAlgorithm, kelBaxDes},
                                           algorithmCase{"abNANd1rDfiNcc", kelBaxInvalidEncryptionAlgorithm, kelBaxDes},
                                           algorithmCase{"abNANd1rDf!Nc", kelBaxInvalidEncryptionAlgorithm, kelBaxDes},
                                           algorithmCase{"$2b$whatever", kelBaxInvalidEncryptionAlgorithm, kelBaxDes},
                                           algorithmCase{"$1$abcdef$8xWYR8OOgQ290cAuSlLIo.", kelBaxOk, kelBaxMd5},
                                           algorithmCase{"$5", kelBaxOk, kelBaxSha256},
                                           algorithmCase{"$5x anything", kelBaxOk, kelBaxSha256},
                                           algorithmCase{"$6$", kelBaxOk, kelBaxSha512},
                                           algorithmCase{"", kelBaxInvalidEncryptionAlgorithm, kelBaxDes}));

TEST(kelBaxGetCryptAlgorithm, MissingArguments) {
  kelBaxCryptAlgorithmType algorithm = kelBaxDes;
  EXPECT_EQ(KelBaxGetCryptAlgorithm(nullptr, &algorithm), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetCryptAlgorithm("$6$", nullptr), kelBaxNullPointer);
}

struct refusedPasswordCase {
  const char *password;
  // Kept as an int so that the table can hold numbers such as 2 and -1, which name no method.
  int algorithm;
  kelBaxErrorType expected;
};

void PrintTo(const refusedPasswordCase &c, std::ostream *out) {
  *out << '"' << c.password << "\" with " << c.algorithm;
}

class kelBaxEncodeRefusalTest : public ::testing::TestWithParam<refusedPasswordCase> {};

TEST_P(kelBaxEncodeRefusalTest, ChecksPasswordThenAlgorithm) {
  const refusedPasswordCase &c = GetParam();
  const kelBaxSecret password = secretOf(c.password);
  std::string result = "untouched";
  EXPECT_EQ(
      KelBaxEncodePasswordWithSpecificAlgorithm(&password, static_cast<kelBaxCryptAlgorithmType>(c.algorithm), &result),
      c.expected);
  EXPECT_EQ(result, "untouched");
}

// Six characters are the least accepted: "abcde" is refused, while "abcdef" gets as far as the
// algorithm check. The last case is wrong in both respects and reports the password, which fixes
// the order of the two checks.
INSTANTIATE_TEST_SUITE_P(Cases, kelBaxEncodeRefusalTest,
                         ::testing::Values(refusedPasswordCase{"abcde", 6, kelBaxInvalidPassword},
                                           refusedPasswordCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 6,
                                                               kelBaxInvalidPassword},
                                           refusedPasswordCase{"abc def", 6, kelBaxInvalidPassword},
                                           refusedPasswordCase{"abc#def", 0, kelBaxInvalidPassword},
                                           refusedPasswordCase{"abc:def", 1, kelBaxInvalidPassword},
                                           refusedPasswordCase{"abcdef", 2, kelBaxInvalidEncryptionAlgorithm},
                                           refusedPasswordCase{"abcdef", -1, kelBaxInvalidEncryptionAlgorithm},
                                           refusedPasswordCase{"abc", 2, kelBaxInvalidPassword}));

TEST(kelBaxEncodePasswordWithSpecificAlgorithm, MissingArguments) {
  const kelBaxSecret password = secretOf("abcdef");
  std::string result;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(nullptr, kelBaxSha512, &result), kelBaxNullPointer);
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, nullptr), kelBaxNullPointer);
}

// The total length is prefix, salt, separator and hash: 3 + 6 + 1 + 22 = 32 for MD5, 3 + 16 + 1 +
// 43 = 63 for SHA-256 and 3 + 16 + 1 + 86 = 106 for SHA-512. DES has no separator: 2 + 11 = 13.
struct shapeCase {
  kelBaxCryptAlgorithmType algorithm;
  const char *prefix;
  std::size_t saltLength;
  std::size_t length;
};

void PrintTo(const shapeCase &c, std::ostream *out) { *out << "method " << c.algorithm; }

class kelBaxEncodingShapeTest : public ::testing::TestWithParam<shapeCase> {};

TEST_P(kelBaxEncodingShapeTest, HasTheDocumentedForm) {
  const shapeCase &c = GetParam();
  const kelBaxSecret password = secretOf("Secret.Pass1!");
  std::string encoding;
  ASSERT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, c.algorithm, &encoding), kelBaxOk);
  EXPECT_EQ(encoding.size(), c.length);
  const std::string prefix = c.prefix;
  ASSERT_EQ(encoding.substr(0, prefix.size()), prefix);
  // A DES encoding runs salt and hash together with no '$', so the whole string is tested against
  // the alphabet at once. The other methods are taken apart at the '$' that closes the salt.
  if (c.algorithm == kelBaxDes) {
    EXPECT_TRUE(onlyFrom(encoding, kelBaxSaltCharacters));
  } else {
    EXPECT_TRUE(onlyFrom(encoding.substr(prefix.size(), c.saltLength), kelBaxSaltCharacters));
    EXPECT_EQ(encoding[prefix.size() + c.saltLength], '$');
    EXPECT_TRUE(onlyFrom(encoding.substr(prefix.size() + c.saltLength + 1), kelBaxSaltCharacters));
  }
  kelBaxCryptAlgorithmType recognised = kelBaxDes;
  // The finished encoding goes back through recognition and checking, because a stored password is
  // of use only if both accept what the encoder produced.
  ASSERT_EQ(KelBaxGetCryptAlgorithm(encoding.c_str(), &recognised), kelBaxOk);
  EXPECT_EQ(recognised, c.algorithm);
  EXPECT_EQ(KelBaxCheckPassword(&password, encoding.c_str()), kelBaxOk);
  // DES reads eight characters only: the other password differs early.
  const kelBaxSecret other = secretOf("Other.Pass1!");
  EXPECT_EQ(KelBaxCheckPassword(&other, encoding.c_str()), kelBaxPasswordsDontMatch);
}

INSTANTIATE_TEST_SUITE_P(Methods, kelBaxEncodingShapeTest,
                         ::testing::Values(shapeCase{kelBaxDes, "", 2, 13}, shapeCase{kelBaxMd5, "$1$", 6, 32},
                                           shapeCase{kelBaxSha256, "$5$", 16, 63},
                                           shapeCase{kelBaxSha512, "$6$", 16, 106}));

TEST(kelBaxEncodePasswordWithSpecificAlgorithm, FreshSaltEveryTime) {
  const kelBaxSecret password = secretOf("abcdef");
  std::string first;
  std::string second;
  ASSERT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &first), kelBaxOk);
  ASSERT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &second), kelBaxOk);
  // 19 characters are the "$6$" prefix and the 16 salt characters. Comparing whole encodings would
  // say less about where the difference comes from.
  EXPECT_NE(first.substr(0, 19), second.substr(0, 19));
}

// Encodings made independently of this library (openssl passwd), so that stored passwords of other
// tools keep working.
struct knownEncodingCase {
  // Passed to the encoder as it stands, in one of several accepted forms: two bare DES characters,
  // a prefixed salt with or without the closing '$', or a complete encoding.
  const char *salt;
  const char *expected;
};

void PrintTo(const knownEncodingCase &c, std::ostream *out) { KelBaxPrintCaseText(c.expected, out); }

class kelBaxKnownEncodingTest : public ::testing::TestWithParam<knownEncodingCase> {};

TEST_P(kelBaxKnownEncodingTest, MatchesTheReference) {
  const knownEncodingCase &c = GetParam();
  const kelBaxSecret password = secretOf("secret");
  std::string encoding;
  // The fixed salt makes the result reproducible, so it can be compared character by character.
  ASSERT_EQ(KelBaxEncodePasswordWithSpecificSalt(&password, c.salt, &encoding), kelBaxOk);
  EXPECT_EQ(encoding, c.expected);
  // Here the salt is not supplied but has to be recovered from the stored encoding, which tests
  // the extraction against results not produced by this library.
  EXPECT_EQ(KelBaxCheckPassword(&password, c.expected), kelBaxOk);
}

INSTANTIATE_TEST_SUITE_P(
    References, kelBaxKnownEncodingTest,
    ::testing::Values(
        knownEncodingCase{"ab", "abNANd1rDfiNc"}, knownEncodingCase{"$1$abcdef$", "$1$abcdef$8xWYR8OOgQ290cAuSlLIo."},
        knownEncodingCase{"$5$abcdefghijklmnop", "$5$abcdefghijklmnop$i7zHaTeYqXlesRXJ8dXj6o.MEFQdzfIJpJpcWAtszs6"},
        // A whole encoding serves as its own salt.
        knownEncodingCase{
            "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHC"
            "eQyAINEEXAk1/",
            "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHC"
            "eQyAINEEXAk1/"}));

struct saltCase {
  const char *salt;
  kelBaxErrorType expected;
};

void PrintTo(const saltCase &c, std::ostream *out) { *out << "salt \"" << c.salt << '"'; }

class kelBaxSaltRefusalTest : public ::testing::TestWithParam<saltCase> {};

// Shape errors come from the salt rules; a salt of the right shape that crypt still refuses must
// give 13 and no failure token ("*0") as an encoding.
TEST_P(kelBaxSaltRefusalTest, NoEncodingIsProduced) {
  const saltCase &c = GetParam();
  const kelBaxSecret password = secretOf("secret");
  std::string result = "untouched";
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificSalt(&password, c.salt, &result), c.expected);
  EXPECT_EQ(result, "untouched");
}

// The first five cases break the form: a salt without '$' must have two characters, and a prefixed
// one needs a second '$' after the method, which "$1x" and "$" lack. The other five have an
// acceptable form but an unknown method or a character that is not allowed in a salt, and they get
// the other code.
INSTANTIATE_TEST_SUITE_P(Cases, kelBaxSaltRefusalTest,
                         ::testing::Values(saltCase{"a", kelBaxInvalidSalt}, saltCase{"abc", kelBaxInvalidSalt},
                                           saltCase{"", kelBaxInvalidSalt}, saltCase{"$1x", kelBaxInvalidSalt},
                                           saltCase{"$", kelBaxInvalidSalt},
                                           saltCase{"$3$abcdefgh", kelBaxUnsupportedAlgorithm},
                                           saltCase{"a!", kelBaxUnsupportedAlgorithm},
                                           saltCase{"a:", kelBaxUnsupportedAlgorithm},
                                           saltCase{"$5$ab:cd", kelBaxUnsupportedAlgorithm},
                                           saltCase{"$1$ab!c", kelBaxUnsupportedAlgorithm}));

TEST(kelBaxEncodePasswordWithSpecificSalt, PasswordIsNotValidated) {
  // "a b" is too short and contains a space, so the encoder that picks its own salt would refuse
  // it. This function encodes it all the same, which leaves the password rules to its callers.
  const kelBaxSecret password = secretOf("a b");
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificSalt(&password, "ab", &encoding), kelBaxOk);
  EXPECT_EQ(encoding.size(), 13u);
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificSalt(nullptr, "ab", &encoding), kelBaxNullPointer);
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificSalt(&password, nullptr, &encoding), kelBaxNullPointer);
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificSalt(&password, "ab", nullptr), kelBaxNullPointer);
}

TEST(kelBaxCheckPassword, RefusesBadEncodings) {
  const kelBaxSecret password = secretOf("secret");
  // A prefixed encoding with an unknown method is reported as an algorithm error. The malformed
  // ones below get the invalid password code instead, although the recognition function by itself
  // gives an algorithm error for a DES string of the wrong length.
  EXPECT_EQ(KelBaxCheckPassword(&password, "$9$abcdefgh$xyz"), kelBaxInvalidEncryptionAlgorithm);
  EXPECT_EQ(KelBaxCheckPassword(&password, "abNANd1r fiNc"), kelBaxInvalidPassword);
  EXPECT_EQ(KelBaxCheckPassword(&password, "ab"), kelBaxInvalidPassword);
  // "*0" is what crypt returns on failure. It is refused as an encoding here and not reported as a
  // mere mismatch.
  EXPECT_EQ(KelBaxCheckPassword(&password, "*0"), kelBaxInvalidPassword);
  EXPECT_EQ(KelBaxCheckPassword(&password, std::string(257, 'a').c_str()), kelBaxInvalidPassword);
  EXPECT_EQ(KelBaxCheckPassword(nullptr, "abNANd1rDfiNc"), kelBaxNullPointer);
  EXPECT_EQ(KelBaxCheckPassword(&password, nullptr), kelBaxNullPointer);
  // A truncated encoding of a known method cannot match, whatever crypt makes of its salt.
  EXPECT_NE(KelBaxCheckPassword(&password, "$1$abcdef$8xWYR8OOgQ29"), kelBaxOk);
}

// Encodings made by other tools, with salts of other lengths than ours, still check: the salt is
// taken up to the "$" before the hash.
TEST(kelBaxCheckPassword, AcceptsSaltsOfEveryLengthCryptMakes) {
  const kelBaxSecret password = secretOf("secret");
  // Differs from the right password only in the case of its first letter, so the comparison must
  // not ignore case.
  const kelBaxSecret wrong = secretOf("Secret");
  // Our own salts have 6 characters for MD5 and 16 for SHA-256, but these have 8 and 5. Cutting at
  // our fixed lengths would take "abcdef" from the first and "short$jNBWuyRRt5" from the second,
  // and the right password would be encoded with the wrong salt in the MD5 case.
  for (const char *encoding :
       {"$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1", "$5$short$jNBWuyRRt570O5bSllou1aaAY7HMStZbxDBT2Z8DQw3"}) {
    EXPECT_EQ(KelBaxCheckPassword(&password, encoding), kelBaxOk) << encoding;
    EXPECT_EQ(KelBaxCheckPassword(&wrong, encoding), kelBaxPasswordsDontMatch) << encoding;
  }
}

// The salt comes back in a form that the encoder accepts: two characters for DES, and prefix, salt
// and closing '$' for the others. The hash is left off.
TEST(kelBaxGetSaltOfEncoding, OurOwnEncodingsKeepTheirSalt) {
  EXPECT_EQ(KelBaxGetSaltOfEncoding("abNANd1rDfiNc", kelBaxDes), "ab");
  EXPECT_EQ(KelBaxGetSaltOfEncoding("$1$abcdef$8xWYR8OOgQ290cAuSlLIo.", kelBaxMd5), "$1$abcdef$");
  EXPECT_EQ(KelBaxGetSaltOfEncoding("$5$abcdefghijklmnop$i7zHaTeYqXlesRXJ8dXj6o.MEFQdzfIJpJpcWAtszs6", kelBaxSha256),
            "$5$abcdefghijklmnop$");
}

} // namespace
