// Random strings, password encoding through crypt(3) and password checks.
#pragma once

#include <cstdint>
#include <string>

#include "kelBaxCryptAlgorithmType.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"

// Salt sizes: what the encoder draws, and what is cut from a stored encoding to encode again.
inline constexpr std::size_t kelBaxDesSaltLength = 2;
inline constexpr std::size_t kelBaxMd5SaltLength = 6;
inline constexpr std::size_t kelBaxShaSaltLength = 19;

// length characters of alphabet, each picked by a fresh value of the kernel's random source. 29 when
// the random source fails; result is untouched on every failure.
kelBaxErrorType KelBaxCreateRandomString(const char *alphabet, std::uint64_t length, std::string *result);
// The same for temporary passwords, which are clear text: at most kelBaxSecret::kelBaxCapacity (4).
kelBaxErrorType KelBaxCreateRandomString(const char *alphabet, std::uint64_t length, kelBaxSecret *result);

// The method of an encoding: "$1", "$5", "$6" or 13 salt characters (DES). algorithm is untouched on
// failure.
kelBaxErrorType KelBaxGetCryptAlgorithm(const char *encodedPassword, kelBaxCryptAlgorithmType *algorithm);

// Encodes a valid password (6 to 32 password characters) with a fresh salt. 13 when crypt cannot
// produce a well-formed encoding, so that no failure token is ever stored.
kelBaxErrorType KelBaxEncodePasswordWithSpecificAlgorithm(const kelBaxSecret *password,
                                                          kelBaxCryptAlgorithmType algorithm, std::string *result);

// Encodes password with the salt of an existing encoding (a whole encoding may be passed). The
// password is not validated. 13 when crypt refuses the salt.
kelBaxErrorType KelBaxEncodePasswordWithSpecificSalt(const kelBaxSecret *password, const char *salt,
                                                     std::string *result);

// The salt that encodes another password the way encodedPassword was: the first two characters of
// a DES encoding; for the "$" methods everything up to the "$" before the hash, so salts of any
// length crypt accepts (an MD5 salt of up to eight characters) are kept whole.
std::string KelBaxGetSaltOfEncoding(std::string_view encodedPassword, kelBaxCryptAlgorithmType algorithm);

// 0 when password encodes to encodedPassword, 14 when it does not.
kelBaxErrorType KelBaxCheckPassword(const kelBaxSecret *password, const char *encodedPassword);
