// A scratch data directory with its configuration record, and a real SMTP server that the
// operations reach through the run-time relay override.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxTestSmtpCatcher.h"

class kelBaxOperationsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelBaxOperations.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    configuration.dataDirectory = directory_.string() + "/";
    configuration.usersDataFilename = "users";
    configuration.invitedUsersDataFilename = "invited.users";
    configuration.requestingUsersDataFilename = "requesting.users";
    configuration.lockedUsersDataFilename = "locked.users";
    configuration.projectName = "Projeto";
    configuration.defaultEncodingAlgorithm = kelBaxSha512;
  }

  void TearDown() override {
    catcher_.reset();
    unsetenv("KEL_BAX_SMTP_RELAY_HOST");
    unsetenv("KEL_BAX_SMTP_RELAY_PORT");
    std::error_code ignored;
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory_, ignored);
  }

  // Points the operations at a fresh catcher (refusing every message when asked).
  KelBaxTestSmtpCatcher &startMailCatcher(bool refuse = false) {
    catcher_ = std::make_unique<KelBaxTestSmtpCatcher>(refuse);
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher_->port()).c_str(), 1);
    return *catcher_;
  }

  std::filesystem::path path(const std::string &fileName) const { return directory_ / fileName; }
  bool exists(const std::string &fileName) const { return std::filesystem::exists(path(fileName)); }

  void writeFile(const std::string &fileName, const std::string &content) const {
    std::ofstream out(path(fileName), std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good());
  }

  std::string readFile(const std::string &fileName) const {
    std::ifstream in(path(fileName), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  unsigned fileMode(const std::string &fileName) const {
    struct stat status {};
    if (stat(path(fileName).c_str(), &status) != 0)
      return 0;
    return status.st_mode & 07777;
  }

  // Names in the data directory other than the given data files: left-over temporary files.
  std::vector<std::string> strayFiles(std::initializer_list<std::string> expected) const {
    std::vector<std::string> stray;
    for (const auto &entry : std::filesystem::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        stray.push_back(name);
    }
    return stray;
  }

  const std::filesystem::path &directory() const { return directory_; }

  kelBaxConfigurationOptionsType configuration;

private:
  std::filesystem::path directory_;
  std::unique_ptr<KelBaxTestSmtpCatcher> catcher_;
};
