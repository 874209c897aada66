// Small helpers for the store tests, over the shared data-directory fixture.
#pragma once

#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <ostream>
#include <string>
#include <sys/stat.h>

#include "kelBaxTestChild.h"
#include "kelBaxTestDataDirectory.h"

// A malformed data-file line and what is wrong with it (the test's name).
struct kelBaxBadLine {
  const char *fault;
  std::string line;
};

inline void PrintTo(const kelBaxBadLine &bad, std::ostream *out) { KelBaxPrintCaseText(bad.fault, out); }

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
