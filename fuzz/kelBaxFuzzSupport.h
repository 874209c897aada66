// What the fuzz targets share: a private scratch directory and a plain way to cut an input into
// pieces, so that the seed inputs stay readable text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace kelBaxFuzz {

// Created once per process under TMPDIR (or /tmp) and removed at exit; targets that touch files
// touch them only here, so no run can reach an installation's data.
inline const std::string &scratchDirectory() {
  static const std::string directory = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelBaxFuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string removed;
    removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern + "/";
  }();
  return directory;
}

// Empties the scratch directory between inputs, so that no input sees files of another one.
inline void clearScratchDirectory() {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(scratchDirectory(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

inline void writeFile(const std::string &fileName, std::string_view content) {
  FILE *file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr) {
    std::perror(fileName.c_str());
    std::abort();
  }
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size())
    std::abort();
  std::fclose(file);
}

// The pieces of text between separator bytes; missing pieces read as empty.
class pieces {
public:
  pieces(std::string_view text, char separator) {
    for (;;) {
      const std::size_t end = text.find(separator);
      parts_.push_back(text.substr(0, end));
      if (end == std::string_view::npos)
        break;
      text.remove_prefix(end + 1);
    }
  }
  std::string_view operator[](std::size_t index) const {
    return index < parts_.size() ? parts_[index] : std::string_view();
  }
  std::size_t size() const { return parts_.size(); }

private:
  std::vector<std::string_view> parts_;
};

// A 64-bit number from a piece: its decimal digits, other bytes folded in, wrapping round, so that
// readable seeds say what they hold and every value up to the largest is reachable.
inline std::uint64_t number(std::string_view piece) {
  std::uint64_t value = 0;
  for (const char character : piece)
    value = value * 10 + (character >= '0' && character <= '9' ? static_cast<unsigned>(character - '0')
                                                               : static_cast<unsigned char>(character) % 10u);
  return value;
}

inline std::string_view text(const std::uint8_t *data, std::size_t size) {
  return {reinterpret_cast<const char *>(data), size};
}

// Sets a variable of the environment without setenv, which keeps every value it ever held: the
// engine would see memory that is never freed after each input and scan for leaks every time.
inline void setEnvironment(const char *name, std::string_view value) {
  static std::map<std::string, std::string> entries;
  auto [position, added] = entries.try_emplace(name);
  std::string &entry = position->second;
  if (added)
    entry.reserve(16384);
  entry.assign(name).append("=").append(value.substr(0, value.find('\0')));
  if (putenv(entry.data()) != 0)
    std::abort();
}

// A violated property: reported on standard error and turned into a crash the engine records.
[[noreturn]] inline void fail(const char *what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

} // namespace kelBaxFuzz
