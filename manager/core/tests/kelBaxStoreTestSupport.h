// A private data directory per test, and small helpers for the store tests.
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

#include "kelBaxConfiguration.h"
#include "kelBaxStoreLock.h"

class kelBaxDataDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelBaxStoreTest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    configuration_.dataDirectory = directory_.string() + "/";
    configuration_.usersDataFilename = "users";
    configuration_.invitedUsersDataFilename = "invited.users";
    configuration_.requestingUsersDataFilename = "requesting.users";
    configuration_.lockedUsersDataFilename = "locked.users";
    configuration_.defaultEncodingAlgorithm = kelBaxSha512;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::string path(const std::string &name) const { return (directory_ / name).string(); }

  void writeFile(const std::string &name, const std::string &content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }

  std::string readFile(const std::string &name) const {
    std::ifstream input(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  }

  bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

  // Permission bits of a file, or -1 when it cannot be examined.
  int modeOf(const std::string &name) const {
    struct stat status {};
    if (stat(path(name).c_str(), &status) != 0)
      return -1;
    return static_cast<int>(status.st_mode & 07777);
  }

  // Every name in the data directory but the store's lock file, which every change leaves for the
  // next one.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory_))
      if (entry.path().filename() != kelBaxStoreLockFileName)
        names.insert(entry.path().filename().string());
    return names;
  }

  std::filesystem::path directory_;
  kelBaxConfigurationOptionsType configuration_;
};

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
