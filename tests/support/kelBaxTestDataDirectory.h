// A private data directory for one test, with the configuration record that names it and its data
// files, and the few looks at the directory that the store and operation tests take.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxStoreLock.h"
#include "kelBaxTestTemporaryDirectory.h"

class kelBaxTestDataDirectory {
public:
  explicit kelBaxTestDataDirectory(const std::string &prefix = "kelBaxDataDirectory") : scratch_(prefix) {
    configuration_.dataDirectory = directory().string() + "/";
    configuration_.usersDataFilename = "users";
    configuration_.invitedUsersDataFilename = "invited.users";
    configuration_.requestingUsersDataFilename = "requesting.users";
    configuration_.lockedUsersDataFilename = "locked.users";
    configuration_.defaultEncodingAlgorithm = kelBaxSha512;
  }

  const std::filesystem::path &directory() const { return scratch_.path(); }

  std::string path(const std::string &name) const { return (directory() / name).string(); }

  bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

  void writeFile(const std::string &name, const std::string &content) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << content;
    EXPECT_TRUE(out.good()) << "cannot write " << name;
  }

  std::string readFile(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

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
    for (const auto &entry : std::filesystem::directory_iterator(directory()))
      if (entry.path().filename() != kelBaxStoreLockFileName)
        names.insert(entry.path().filename().string());
    return names;
  }

  // Names in the data directory other than the expected ones (the lock file included): left-over
  // temporary files.
  std::vector<std::string> strayFiles(std::initializer_list<std::string> expected) const {
    std::vector<std::string> stray;
    for (const auto &entry : std::filesystem::directory_iterator(directory())) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        stray.push_back(name);
    }
    return stray;
  }

  kelBaxConfigurationOptionsType configuration_;

private:
  kelBaxTestTemporaryDirectory scratch_;
};

// The data directory as a GoogleTest fixture.
class kelBaxDataDirectoryTest : public ::testing::Test, public kelBaxTestDataDirectory {};
