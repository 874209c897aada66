#include "kelBaxSession.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef kelBaxSessionInstalledChecker
#error "kelBaxSessionInstalledChecker must name the installed session check"
#endif

namespace {

// Far more than any browser sends for one site; the check reads only our cookies of it anyway.
constexpr std::size_t maximumCookieHeader = 8192;
// An IPv6 address in text with its zone is the longest a web server gives.
constexpr std::size_t maximumAddress = 64;
// The check's answer is a few header lines.
constexpr std::size_t maximumAnswer = 4096;

bool isCookieHeader(const char *text) {
  if (std::strlen(text) > maximumCookieHeader)
    return false;
  // Printable ASCII only: a line end or other control byte could forge lines of the check's input.
  for (const char *at = text; *at != '\0'; ++at)
    if (static_cast<unsigned char>(*at) < 0x20 || static_cast<unsigned char>(*at) > 0x7e)
      return false;
  return true;
}

bool isAddress(const char *text) {
  const std::size_t length = std::strlen(text);
  return length > 0 && length <= maximumAddress && std::strspn(text, "0123456789abcdefABCDEF.:%") == length;
}

// The variable "name=value" in buffer, or false when it does not fit.
bool variable(char *buffer, std::size_t size, const char *name, const char *value) {
  const std::size_t nameLength = std::strlen(name), valueLength = std::strlen(value);
  if (nameLength + 1 + valueLength + 1 > size)
    return false;
  std::memcpy(buffer, name, nameLength);
  buffer[nameLength] = '=';
  std::memcpy(buffer + nameLength + 1, value, valueLength + 1);
  return true;
}

// The value of header name in answer (lines ending in "\n", maybe "\r\n"), copied into value of
// size bytes; false when absent or too long.
bool headerValue(const char *answer, const char *name, char *value, std::size_t size) {
  const std::size_t nameLength = std::strlen(name);
  for (const char *line = answer; *line != '\0';) {
    const char *end = std::strchr(line, '\n');
    if (end == nullptr)
      end = line + std::strlen(line);
    std::size_t length = static_cast<std::size_t>(end - line);
    if (length > 0 && line[length - 1] == '\r')
      --length;
    if (length == 0)
      return false; // the header's end
    if (length > nameLength + 1 && strncasecmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      const char *start = line + nameLength + 1;
      while (*start == ' ')
        ++start;
      const std::size_t valueLength = length - static_cast<std::size_t>(start - line);
      if (valueLength >= size)
        return false;
      std::memcpy(value, start, valueLength);
      value[valueLength] = '\0';
      return true;
    }
    line = *end == '\0' ? end : end + 1;
  }
  return false;
}

kelBaxSessionResultType readAnswer(const char *answer, kelBaxSessionAccountType *account) {
  char status[64];
  if (!headerValue(answer, "Status", status, sizeof status))
    return kelBaxSessionUnavailable;
  if (std::strncmp(status, "401", 3) == 0 && (status[3] == '\0' || status[3] == ' '))
    return kelBaxSessionNobody;
  if (std::strcmp(status, "200 OK") != 0)
    return kelBaxSessionUnavailable;
  char nickname[KEL_BAX_SESSION_NICKNAME_SIZE];
  char profile[24];
  if (!headerValue(answer, "X-Remote-User", nickname, sizeof nickname) ||
      !headerValue(answer, "X-Remote-Profile", profile, sizeof profile))
    return kelBaxSessionUnavailable;
  const std::size_t nicknameLength = std::strlen(nickname), profileLength = std::strlen(profile);
  if (nicknameLength == 0 ||
      std::strspn(nickname, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.") != nicknameLength ||
      profileLength == 0 || profileLength > 20 || std::strspn(profile, "0123456789") != profileLength)
    return kelBaxSessionUnavailable;
  errno = 0;
  const unsigned long long number = std::strtoull(profile, nullptr, 10);
  if (errno != 0)
    return kelBaxSessionUnavailable;
  std::memcpy(account->nickname, nickname, nicknameLength + 1);
  account->profile = number;
  return kelBaxSessionSignedIn;
}

// Runs checker with exactly environment and collects its standard output (at most maximumAnswer
// bytes); false when it cannot be run, says more, or does not end with status 0.
bool runChecker(const char *checker, char *const environment[], char *answer) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, ends[1], 1) == 0;
  char *arguments[] = {const_cast<char *>(checker), nullptr};
  pid_t child = -1;
  if (ready)
    ready = posix_spawn(&child, checker, &actions, nullptr, arguments, environment) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (!ready) {
    close(ends[0]);
    return false;
  }
  std::size_t size = 0;
  bool tooLong = false;
  for (;;) {
    char chunk[512];
    const ssize_t got = read(ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    const std::size_t length = static_cast<std::size_t>(got);
    if (size + length > maximumAnswer) {
      tooLong = true; // read on to the end, so that the check never blocks on a full pipe
      continue;
    }
    std::memcpy(answer + size, chunk, length);
    size += length;
  }
  close(ends[0]);
  answer[size] = '\0';
  int status = 0;
  pid_t waited = 0;
  do
    waited = waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !tooLong &&
         std::memchr(answer, '\0', size) == nullptr;
}

} // namespace

extern "C" {

const char *KelBaxSessionChecker(void) noexcept { return kelBaxSessionInstalledChecker; }

kelBaxSessionResultType KelBaxCheckSession(const char *checker, const char *cookieHeader, const char *clientAddress,
                                           kelBaxSessionAccountType *account) noexcept {
  if (account == nullptr)
    return kelBaxSessionInvalidArgument;
  std::memset(account, 0, sizeof *account);
  if (checker == nullptr)
    checker = kelBaxSessionInstalledChecker;
  if (cookieHeader == nullptr)
    cookieHeader = "";
  if (clientAddress == nullptr || !isAddress(clientAddress) || !isCookieHeader(cookieHeader) || *checker != '/')
    return kelBaxSessionInvalidArgument;
  if (*cookieHeader == '\0')
    return kelBaxSessionNobody; // no cookie, no session: nothing to ask
  // Only what the check needs, and nothing else of this process's environment: no variable of the
  // request can reach it. An installed (set-user-id) check reads the system configuration whatever
  // it is given; only a check run without privilege, as a test setup's is, takes another one.
  char cookie[sizeof "HTTP_COOKIE=" + maximumCookieHeader];
  char address[sizeof "REMOTE_ADDR=" + maximumAddress];
  char configuration[4096 + sizeof "KEL_BAX_CONFIGURATION="];
  if (!variable(cookie, sizeof cookie, "HTTP_COOKIE", cookieHeader) ||
      !variable(address, sizeof address, "REMOTE_ADDR", clientAddress))
    return kelBaxSessionInvalidArgument;
  char *environment[8] = {const_cast<char *>("PATH=/usr/bin:/bin"),
                          const_cast<char *>("SERVER_SOFTWARE=kelBaxSession"),
                          const_cast<char *>("GATEWAY_INTERFACE=CGI/1.1"),
                          const_cast<char *>("REQUEST_METHOD=GET"),
                          address,
                          cookie,
                          nullptr,
                          nullptr};
  if (const char *chosen = std::getenv("KEL_BAX_CONFIGURATION"); chosen != nullptr && *chosen != '\0')
    if (variable(configuration, sizeof configuration, "KEL_BAX_CONFIGURATION", chosen))
      environment[6] = configuration;
  char answer[maximumAnswer + 1];
  if (!runChecker(checker, environment, answer))
    return kelBaxSessionUnavailable;
  return readAnswer(answer, account);
}

kelBaxSessionResultType KelBaxGetSessionAccount(const char *checker, kelBaxSessionAccountType *account) noexcept {
  return KelBaxCheckSession(checker, std::getenv("HTTP_COOKIE"), std::getenv("REMOTE_ADDR"), account);
}

} // extern "C"
