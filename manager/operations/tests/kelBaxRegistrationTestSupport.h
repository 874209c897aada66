// What the registration, decision, pending-query and search tests add to the common operations
// support: fixed encodings, request lines, a login probe and the newcomer record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kelBaxAuthentication.h"
#include "kelBaxGetUsers.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"
#include "kelBaxSecret.h"

// Fixed SHA-512 shaped encodings: the operations copy them, and only the login tests need a real one.
inline const std::string kelBaxTestEncodingA = "$6$abcdefghijklmnop$" + std::string(86, 'A');
inline const std::string kelBaxTestEncodingB = "$6$qrstuvwxyzABCDEF$" + std::string(86, 'B');

inline std::string kelBaxTestRequestLine(std::uint64_t expirationTime, std::uint64_t friendId, std::uint64_t userId,
                                         const std::string &password) {
  return std::to_string(expirationTime) + ":" + std::to_string(friendId) + ":" + std::to_string(userId) + ":" +
         password + "\n";
}

// The login's answer for nickname and a clear-text password.
inline kelBaxErrorType kelBaxTestLogin(const kelBaxConfigurationOptionsType &configuration, const std::string &nickname,
                                       const char *clearPassword) {
  kelBaxSecret password = kelBaxOperationsTest::secret(clearPassword);
  kelBaxUserDataType account;
  return KelBaxLogin(nickname.c_str(), &password, &configuration, &account);
}

// The newcomer record the registration command prepares: confirmations equal, profile 4.
inline kelBaxUserDataType kelBaxTestNewcomer(const std::string &nickname, const std::string &name,
                                             const std::string &email, const std::string &encoding) {
  kelBaxUserDataType newcomer;
  newcomer.userId = 777;
  newcomer.nickname = nickname;
  newcomer.password = encoding;
  newcomer.passwordConfirmation = encoding;
  newcomer.profile = 4;
  newcomer.name = name;
  newcomer.nameConfirmation = name;
  newcomer.email = email;
  newcomer.emailConfirmation = email;
  return newcomer;
}
