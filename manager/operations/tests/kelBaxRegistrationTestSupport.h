// Shared pieces of the registration, decision, pending-query and search tests: data-file lines,
// caught mail taken apart, and child processes for what must not happen in the test process
// itself (file-size limits, crashes, waiting on the store's lock).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kelBaxAuthentication.h"
#include "kelBaxGetUsers.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreLock.h"

// Fixed SHA-512 shaped encodings: the operations copy them, and only the login tests need a real one.
inline const std::string kelBaxTestEncodingA =
    "$6$abcdefghijklmnop$" + std::string(86, 'A');
inline const std::string kelBaxTestEncodingB =
    "$6$qrstuvwxyzABCDEF$" + std::string(86, 'B');

inline std::string kelBaxTestUserLine(std::uint64_t id, const std::string &nickname, const std::string &password,
                                      std::uint64_t profile, const std::string &name, const std::string &email) {
  return std::to_string(id) + ":" + nickname + ":" + password + ":" + std::to_string(profile) + ":" + name + ":" +
         email;
}

inline std::string kelBaxTestRequestLine(std::uint64_t expirationTime, std::uint64_t friendId, std::uint64_t userId,
                                         const std::string &password) {
  return std::to_string(expirationTime) + ":" + std::to_string(friendId) + ":" + std::to_string(userId) + ":" +
         password + "\n";
}

// The users file as the store writes it: no newline after the last line.
inline std::string kelBaxTestJoinLines(const std::vector<std::string> &lines) {
  std::string content;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    content += lines[index];
    if (index + 1 < lines.size())
      content += '\n';
  }
  return content;
}

// A caught message cut at the empty line that ends its header block, CRLF turned back into "\n" in
// the body. 8-bit bytes are kept as they came.
struct kelBaxTestMailParts {
  std::string headers;
  std::string body;

  // The value of the first header line of that name ("" when there is none).
  std::string header(const std::string &name) const {
    const std::string key = name + ": ";
    std::size_t start = 0;
    while (start < headers.size()) {
      std::size_t end = headers.find("\r\n", start);
      if (end == std::string::npos)
        end = headers.size();
      if (headers.compare(start, key.size(), key) == 0)
        return headers.substr(start + key.size(), end - start - key.size());
      start = end + 2;
    }
    return "";
  }
};

inline kelBaxTestMailParts kelBaxTestSplitMail(const std::string &data) {
  kelBaxTestMailParts parts;
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) {
    parts.headers = data;
    return parts;
  }
  parts.headers = data.substr(0, end);
  const std::string rest = data.substr(end + 4);
  for (std::size_t index = 0; index < rest.size(); ++index) {
    if (rest[index] == '\r' && index + 1 < rest.size() && rest[index + 1] == '\n')
      continue;
    parts.body += rest[index];
  }
  return parts;
}

// Runs work in a forked child and gives its wait status. limitBytes, when not 0, is the file-size
// limit of the child: with crashOnLimit the child dies of SIGXFSZ at the first write beyond it (a
// crash at that very point), otherwise such a write fails with EFBIG. Nothing of the child's run
// reaches the test process but the status (its exit code is what work returned).
inline int kelBaxTestRunInChild(const std::function<int()> &work, rlim_t limitBytes = 0, bool crashOnLimit = false) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (limitBytes != 0) {
      std::signal(SIGXFSZ, crashOnLimit ? SIG_DFL : SIG_IGN);
      const rlimit size{limitBytes, limitBytes};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0)
        _exit(125);
    }
    _exit(work());
  }
  int status = 0;
  if (child < 0)
    return -1;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

inline int kelBaxTestExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Whether another process could take the store's lock right now. flock locks belong to an open
// file, so a second open in this process competes like any other process would.
inline bool kelBaxTestLockIsFree(const std::filesystem::path &lockFile) {
  const int descriptor = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ENOENT;
  const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  close(descriptor);
  return free;
}

// The login's answer for nickname and a clear-text password.
inline kelBaxErrorType kelBaxTestLogin(const kelBaxConfigurationOptionsType &configuration, const std::string &nickname,
                                       const char *clearPassword) {
  kelBaxSecret password;
  password.assign(clearPassword);
  kelBaxUserDataType account;
  return KelBaxLogin(nickname.c_str(), &password, &configuration, &account);
}

// A real encoding of clearPassword, for accounts that must be able to log in.
inline std::string kelBaxTestEncode(const char *clearPassword) {
  kelBaxSecret password;
  password.assign(clearPassword);
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &encoding), kelBaxOk);
  return encoding;
}

// The newcomer record the registration command prepares: confirmations equal, profile 4.
inline kelBaxUserDataType kelBaxTestNewcomer(const std::string &nickname, const std::string &name,
                                             const std::string &email, const std::string &encoding) {
  kelBaxUserDataType newcomer;
  newcomer.userId = 777;
  newcomer.nickname = nickname;
  newcomer.password = encoding;
  newcomer.passwordConfirmation = encoding;
  newcomer.profile = 4;
  newcomer.name = name;
  newcomer.nameConfirmation = name;
  newcomer.email = email;
  newcomer.emailConfirmation = email;
  return newcomer;
}
