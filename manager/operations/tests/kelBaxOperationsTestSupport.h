// Pieces every operations test uses: data-file lines, real password encodings, caught mail taken
// apart, and probes of the store's lock (the shared child runner does what must not happen in the
// test process itself: file-size limits, crashes, waiting on that lock).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kelBaxPasswords.h"
#include "kelBaxTestChild.h"
#include "kelBaxSecret.h"

namespace kelBaxOperationsTest {

inline std::string userLine(std::uint64_t id, const std::string &nickname, const std::string &password,
                            std::uint64_t profile, const std::string &name, const std::string &email) {
  return std::to_string(id) + ":" + nickname + ":" + password + ":" + std::to_string(profile) + ":" + name + ":" +
         email;
}

// Lines joined by "\n", none after the last: the shape the users-file writer leaves.
inline std::string joinLines(const std::vector<std::string> &lines) {
  std::string content;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    content += lines[index];
    if (index + 1 < lines.size())
      content += '\n';
  }
  return content;
}

inline kelBaxSecret secret(const char *text) {
  kelBaxSecret value;
  value.assign(text);
  return value;
}

// A real encoding of clearText, for accounts that must be able to log in.
inline std::string encode(const char *clearText, kelBaxCryptAlgorithmType algorithm = kelBaxSha512) {
  const kelBaxSecret value = secret(clearText);
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&value, algorithm, &encoding), kelBaxOk);
  return encoding;
}

// A caught message cut at the empty line that ends its header block, CRLF turned back into "\n" in
// the body; 8-bit bytes are kept as they came. The relay's copy keeps the line end that comes
// before the end marker, so a body that does not end a line arrives with one "\n" more.
struct mailParts {
  std::string headers;
  std::string body;

  // The value of the first header line of that name ("" when there is none).
  std::string header(const std::string &name) const {
    const std::string key = "\r\n" + name + ": ";
    const std::string block = "\r\n" + headers;
    const std::size_t start = block.find(key);
    if (start == std::string::npos)
      return "";
    const std::size_t valueStart = start + key.size();
    return block.substr(valueStart, block.find("\r\n", valueStart) - valueStart);
  }
};

inline mailParts splitMail(const std::string &data) {
  mailParts parts;
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) {
    parts.headers = data;
    return parts;
  }
  parts.headers = data.substr(0, end);
  const std::string rest = data.substr(end + 4);
  for (std::size_t index = 0; index < rest.size(); ++index)
    if (!(rest[index] == '\r' && index + 1 < rest.size() && rest[index + 1] == '\n'))
      parts.body += rest[index];
  return parts;
}

// Whether another process could take the store's lock right now (no lock file: nobody holds it).
// flock locks belong to an open file, so a second open in this process competes like any other
// process would.
inline bool lockIsFree(const std::filesystem::path &lockFile) {
  const int descriptor = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ENOENT;
  const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  close(descriptor);
  return free;
}

// Waits until process (a child of this one) is queued for an flock held by someone else, as the
// kernel lists it in /proc/locks ("-> FLOCK ... pid ..."). False as soon as the child has ended
// without ever waiting (it is left to be reaped), or when that does not happen within a minute,
// which only guards against a hang; no time is measured.
inline bool waitUntilBlockedOnLock(pid_t process) {
  const std::string pid = " " + std::to_string(process) + " ";
  for (int attempt = 0; attempt < 6000; ++attempt) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos)
        return true;
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(process), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace kelBaxOperationsTest
