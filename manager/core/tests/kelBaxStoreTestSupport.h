// Small helpers for the store tests, over the shared data-directory fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelBaxTestDataDirectory.h"

// A malformed data-file line and what is wrong with it (the test's name).
struct kelBaxBadLine {
  const char *fault;
  std::string line;
};

inline void PrintTo(const kelBaxBadLine &bad, std::ostream *out) { *out << bad.fault; }

// Runs body in a child process and returns its exit status (or 1000 + signal). The child never
// returns into the test framework.
inline int KelBaxRunInChild(const std::function<int()> &body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0)
    _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Runs body in a child whose files may not grow beyond limit bytes; root is bound by this as well,
// so it makes writes fail where permission tricks would not.
inline int KelBaxRunWithFileSizeLimit(rlim_t limit, const std::function<int()> &body) {
  return KelBaxRunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0)
      return 200;
    return body();
  });
}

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
