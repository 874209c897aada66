/*
 * Draws random strings from the kernel, and encodes and checks passwords through crypt. Encoding a
 * new password draws a salt with KelBaxCreateRandomString, puts the method's prefix before it and
 * passes both to runCrypt. A check goes the other way: it recognises the method of the stored
 * encoding, cuts its salt out, encodes the given password with that salt and compares the two
 * texts. The fixed buffers for random values and drawn secrets, and crypt's working area, are
 * wiped before they are given up.
 */
#include "kelBaxPasswords.h"

#include <cerrno>
#include <crypt.h>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>
#include <sys/random.h>

#include "kelBaxFunctions.h"

namespace {

// Each character is picked by a fresh 32-bit value of the kernel's random source.
kelBaxErrorType drawRandomCharacters(const char *alphabet, std::size_t alphabetLength, char *output,
                                     std::size_t length) {
  // Values are drawn in batches of up to 64, so a length of 100 takes one batch of 64 and one of
  // 36.
  std::uint32_t values[64];
  std::size_t done = 0;
  kelBaxErrorType code = kelBaxOk;
  while (done < length && code == kelBaxOk) {
    const std::size_t count = std::min<std::size_t>(length - done, sizeof values / sizeof values[0]);
    auto *bytes = reinterpret_cast<unsigned char *>(values);
    std::size_t filled = 0;
    while (filled < count * sizeof values[0]) {
      const ssize_t got = getrandom(bytes + filled, count * sizeof values[0] - filled, 0);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        code = kelBaxCouldNotOpenFile;
        break;
      }
      // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped
      // until the batch is full.
      filled += static_cast<std::size_t>(got);
    }
    for (std::size_t index = 0; code == kelBaxOk && index < count; ++index)
      output[done + index] = alphabet[values[index] % alphabetLength];
    done += count;
  }
  // Reached on failure too; the values would give away the characters picked from them.
  KelBaxWipeMemory(values, sizeof values);
  return code;
}

// Both overloads go through here before strlen reads the alphabet; refusing an empty one also
// keeps the modulo in drawRandomCharacters from dividing by zero.
kelBaxErrorType checkRandomArguments(const char *alphabet, const void *result, std::uint64_t length) {
  if (alphabet == nullptr || result == nullptr)
    return kelBaxNullPointer;
  // An empty alphabet offers no character to pick.
  if (length == 0 || alphabet[0] == '\0')
    return kelBaxInvalidLength;
  return kelBaxOk;
}

// crypt_rn's working area holds material derived from the password; it is wiped after each use.
struct cryptWorkArea {
  // make_unique zeroes the structure, as crypt requires before its first use, and keeps this large
  // object off the stack.
  cryptWorkArea() : data(std::make_unique<crypt_data>()) {}
  ~cryptWorkArea() { KelBaxWipeMemory(data.get(), sizeof(crypt_data)); }
  std::unique_ptr<crypt_data> data;
};

// crypt signals failure with a null result or a text starting with "*" ("*0", "*1").
kelBaxErrorType runCrypt(const kelBaxSecret &password, const char *salt, std::string *encoding) {
  cryptWorkArea area;
  const char *output = crypt_rn(password.c_str(), salt, area.data.get(), sizeof(crypt_data));
  if (output == nullptr || output[0] == '*' || output[0] == '\0')
    return kelBaxUnsupportedAlgorithm;
  // output points into area, which is wiped on return, so the text has to be copied out first.
  encoding->assign(output);
  return kelBaxOk;
}

// Whole length of an encoding: for DES, 2 salt and 11 hash characters make 13; for MD5, the prefix
// of 3, a salt of 6, a "$" and 22 hash characters make 32.
std::size_t encodedLength(kelBaxCryptAlgorithmType algorithm) {
  switch (algorithm) {
  case kelBaxDes:
    return 13;
  case kelBaxMd5:
    return 32;
  case kelBaxSha256:
    return 63;
  case kelBaxSha512:
    return 106;
  }
  return 0;
}

bool isKnownAlgorithm(kelBaxCryptAlgorithmType algorithm) {
  return algorithm == kelBaxDes || algorithm == kelBaxMd5 || algorithm == kelBaxSha256 || algorithm == kelBaxSha512;
}

} // namespace

kelBaxErrorType KelBaxCreateRandomString(const char *alphabet, std::uint64_t length, std::string *result) {
  if (const kelBaxErrorType code = checkRandomArguments(alphabet, result, length); code != kelBaxOk)
    return code;
  std::string drawn(length, '\0');
  if (const kelBaxErrorType code = drawRandomCharacters(alphabet, std::strlen(alphabet), drawn.data(), length);
      code != kelBaxOk)
    return code;
  *result = std::move(drawn);
  return kelBaxOk;
}

kelBaxErrorType KelBaxCreateRandomString(const char *alphabet, std::uint64_t length, kelBaxSecret *result) {
  if (const kelBaxErrorType code = checkRandomArguments(alphabet, result, length); code != kelBaxOk)
    return code;
  // Must come before the draw, which writes length characters into the fixed scratch buffer.
  if (length > kelBaxSecret::kelBaxCapacity)
    return kelBaxInvalidLength;
  char scratch[kelBaxSecret::kelBaxCapacity];
  const kelBaxErrorType code = drawRandomCharacters(alphabet, std::strlen(alphabet), scratch, length);
  if (code == kelBaxOk)
    result->assign(std::string_view(scratch, length));
  KelBaxWipeMemory(scratch, sizeof scratch);
  return code;
}

kelBaxErrorType KelBaxGetCryptAlgorithm(const char *encodedPassword, kelBaxCryptAlgorithmType *algorithm) {
  if (encodedPassword == nullptr || algorithm == nullptr)
    return kelBaxNullPointer;
  // Only the character after the first "$" is looked at; a lone "$" meets the terminator there and
  // falls to the default.
  if (encodedPassword[0] == '$') {
    switch (encodedPassword[1]) {
    case '1':
      *algorithm = kelBaxMd5;
      return kelBaxOk;
    case '5':
      *algorithm = kelBaxSha256;
      return kelBaxOk;
    case '6':
      *algorithm = kelBaxSha512;
      return kelBaxOk;
    default:
      return kelBaxInvalidEncryptionAlgorithm;
    }
  }
  if (KelBaxCheckStringField(encodedPassword, kelBaxSaltCharacters, 13, 13) != kelBaxOk)
    return kelBaxInvalidEncryptionAlgorithm;
  *algorithm = kelBaxDes;
  return kelBaxOk;
}

kelBaxErrorType KelBaxEncodePasswordWithSpecificAlgorithm(const kelBaxSecret *password,
                                                          kelBaxCryptAlgorithmType algorithm, std::string *result) {
  if (password == nullptr || result == nullptr)
    return kelBaxNullPointer;
  if (KelBaxCheckStringField(password->c_str(), kelBaxPasswordCharacters, 6, 32) != kelBaxOk)
    return kelBaxInvalidPassword;
  if (!isKnownAlgorithm(algorithm))
    return kelBaxInvalidEncryptionAlgorithm;

  std::string salt;
  std::string random;
  switch (algorithm) {
  case kelBaxDes:
    break;
  case kelBaxMd5:
    salt = "$1$";
    break;
  case kelBaxSha256:
    salt = "$5$";
    break;
  case kelBaxSha512:
    salt = "$6$";
    break;
  }
  const std::size_t randomLength = algorithm == kelBaxDes
                                       ? kelBaxDesSaltLength
                                       : (algorithm == kelBaxMd5 ? kelBaxMd5SaltLength : kelBaxShaSaltLength);
  if (const kelBaxErrorType code = KelBaxCreateRandomString(kelBaxSaltCharacters, randomLength, &random);
      code != kelBaxOk)
    return code;
  // DES keeps its two bare characters, while MD5 gets "$1$" and six more; the "$" before the hash
  // is added by crypt.
  salt += random;

  std::string encoding;
  if (const kelBaxErrorType code = runCrypt(*password, salt.c_str(), &encoding); code != kelBaxOk)
    return code;
  // Anything but the documented shape would be unusable as a stored password.
  if (encoding.size() != encodedLength(algorithm) ||
      KelBaxCheckStringField(encoding.c_str(), kelBaxEncodedPasswordCharacters, 3, 256) != kelBaxOk)
    return kelBaxUnsupportedAlgorithm;
  *result = encoding;
  return kelBaxOk;
}

kelBaxErrorType KelBaxEncodePasswordWithSpecificSalt(const kelBaxSecret *password, const char *salt,
                                                     std::string *result) {
  if (password == nullptr || salt == nullptr || result == nullptr)
    return kelBaxNullPointer;
  if (salt[0] == '$') {
    // The terminator test comes first so that salt[2] is not read past the end of a lone "$".
    // "$2b$" fails here with kelBaxInvalidSalt, "$7$" below with kelBaxUnsupportedAlgorithm.
    if (salt[1] == '\0' || salt[2] != '$')
      return kelBaxInvalidSalt;
    if (salt[1] != '1' && salt[1] != '5' && salt[1] != '6')
      return kelBaxUnsupportedAlgorithm;
  } else if (std::strlen(salt) != kelBaxDesSaltLength) {
    return kelBaxInvalidSalt;
  }
  std::string encoding;
  if (const kelBaxErrorType code = runCrypt(*password, salt, &encoding); code != kelBaxOk)
    return code;
  *result = encoding;
  return kelBaxOk;
}

std::string KelBaxGetSaltOfEncoding(std::string_view encodedPassword, kelBaxCryptAlgorithmType algorithm) {
  if (algorithm == kelBaxDes)
    return std::string(encodedPassword.substr(0, kelBaxDesSaltLength));
  // The hash itself holds no "$", so the last one ends the salt: in "$1$abcdef$" followed by a
  // hash it is at index 9, which gives 10 characters.
  const std::size_t hashStart = encodedPassword.rfind('$');
  // In "$1$abc" the last "$" is at index 2 and belongs to the prefix, so there is no hash to cut
  // off.
  if (hashStart == std::string_view::npos || hashStart < 3)
    return std::string(encodedPassword);
  return std::string(encodedPassword.substr(0, hashStart + 1));
}

kelBaxErrorType KelBaxCheckPassword(const kelBaxSecret *password, const char *encodedPassword) {
  if (password == nullptr || encodedPassword == nullptr)
    return kelBaxNullPointer;
  // kelBaxInvalidPassword here concerns the stored encoding; the given password is not checked for
  // length or characters.
  if (KelBaxCheckStringField(encodedPassword, kelBaxEncodedPasswordCharacters, 3, 256) != kelBaxOk)
    return kelBaxInvalidPassword;
  kelBaxCryptAlgorithmType algorithm = kelBaxDes;
  if (const kelBaxErrorType code = KelBaxGetCryptAlgorithm(encodedPassword, &algorithm); code != kelBaxOk)
    return code;
  const std::string salt = KelBaxGetSaltOfEncoding(encodedPassword, algorithm);
  std::string encoding;
  if (const kelBaxErrorType code = KelBaxEncodePasswordWithSpecificSalt(password, salt.c_str(), &encoding);
      code != kelBaxOk)
    return code;
  // crypt repeats the method and salt at the start of its output, so the whole texts can be
  // compared.
  return encoding == encodedPassword ? kelBaxOk : kelBaxPasswordsDontMatch;
}
