// Helpers of the unit tests: a clean CGI environment, a request body on standard input and the
// capture of standard output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "kelBaxTestTemporaryDirectory.h"
#include "vycgi.h"

namespace vycgitest {

// A directory of its own for each test, removed with everything in it.
using TemporaryDirectory = kelBaxTestTemporaryDirectory;

// An open descriptor, closed at the end of its scope.
class FileDescriptor {
public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  int get() const { return descriptor_; }

private:
  int descriptor_;
};

inline std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sends everything written to standard output, by stdio or by the descriptor, to a file.
class StdoutCapture {
public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;
  ~StdoutCapture() { restore(); }

  std::string text() {
    restore();
    return readFile(file_);
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  TemporaryDirectory directory_;
  std::filesystem::path file_ = directory_.path() / "stdout";
  int saved_ = -1;
};

// Each test starts from no CGI variable at all and no form or cookie left from another test.
class CgiTest : public ::testing::Test {
protected:
  void SetUp() override {
    vyCgiFreeResources();
    for (const char *name : vyCgiEnvironmentVariablesNames) {
      if (std::string(name) != "PATH")
        ::unsetenv(name);
    }
    setRequestBody("");
  }

  void TearDown() override {
    vyCgiFreeResources();
    std::freopen("/dev/null", "r", stdin);
  }

  static void setVariables(const std::map<std::string, std::string> &variables) {
    for (const auto &[name, value] : variables)
      ::setenv(name.c_str(), value.c_str(), 1);
  }

  // A GET request from 127.0.0.1 with the given query string and extra variables.
  static void setGetRequest(const std::string &query, const std::map<std::string, std::string> &extra = {}) {
    setVariables({{"SERVER_SOFTWARE", "test-server/1.0"},
                  {"REQUEST_METHOD", "GET"},
                  {"QUERY_STRING", query},
                  {"REMOTE_ADDR", "127.0.0.1"}});
    setVariables(extra);
  }

  void setRequestBody(const std::string &body) {
    {
      std::ofstream out(bodyFile_, std::ios::binary | std::ios::trunc);
      out << body;
    }
    ASSERT_NE(std::freopen(bodyFile_.c_str(), "r", stdin), nullptr);
  }

  // Initialises with standard output captured; returns what the library wrote.
  static std::string initialize(vyCgiErrorType expected, int expectedFlag = 0) {
    StdoutCapture capture;
    int flag = -1;
    const vyCgiErrorType result = vyCgiInitialize(&flag);
    std::string output = capture.text();
    EXPECT_EQ(result, expected);
    EXPECT_EQ(flag, expectedFlag);
    return output;
  }

  TemporaryDirectory bodyDirectory_;
  std::filesystem::path bodyFile_ = bodyDirectory_.path() / "body";
};

} // namespace vycgitest
