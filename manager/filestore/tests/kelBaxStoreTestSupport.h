// Small helpers for the store tests, over the shared data-directory fixture.
#pragma once

#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "kelBaxGetUsers.h"
#include "kelBaxTestChild.h"
#include "kelBaxTestDataDirectory.h"

// A malformed data-file line and what is wrong with it (the test's name).
struct kelBaxBadLine {
  const char *fault;
  std::string line;
};

inline void PrintTo(const kelBaxBadLine &bad, std::ostream *out) { KelBaxPrintCaseText(bad.fault, out); }

namespace kelBaxStoreTest {

// An account whose name and e-mail address follow from its nickname.
inline kelBaxUserDataType user(std::uint64_t id, const std::string &nickname, const std::string &password = "",
                               std::uint64_t profile = 2) {
  kelBaxUserDataType record;
  record.userId = id;
  record.nickname = nickname;
  record.password = password;
  record.profile = profile;
  record.name = "Name Of " + nickname;
  record.email = nickname + "@example.org";
  return record;
}

} // namespace kelBaxStoreTest

// Sets the umask for the lifetime of the object.
class kelBaxScopedUmask {
public:
  explicit kelBaxScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~kelBaxScopedUmask() { umask(previous_); }
  kelBaxScopedUmask(const kelBaxScopedUmask &) = delete;
  kelBaxScopedUmask &operator=(const kelBaxScopedUmask &) = delete;

private:
  mode_t previous_;
};
