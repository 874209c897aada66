// A scratch directory of its own for one test, removed with everything in it at the end of its
// scope. Failure to make one throws std::runtime_error, which GoogleTest reports as a failed test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class kelBaxTestTemporaryDirectory {
public:
  explicit kelBaxTestTemporaryDirectory(const std::string &prefix = "kelBaxTest") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("kelBaxTestTemporaryDirectory: mkdtemp failed");
    path_ = pattern;
  }
  kelBaxTestTemporaryDirectory(const kelBaxTestTemporaryDirectory &) = delete;
  kelBaxTestTemporaryDirectory &operator=(const kelBaxTestTemporaryDirectory &) = delete;
  ~kelBaxTestTemporaryDirectory() {
    // A test may have taken the owner's rights away to make writes fail; give them back first, or
    // the directory would outlive the test.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};
