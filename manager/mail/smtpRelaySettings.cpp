#include "smtpRelaySettings.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxBuildSettings.h"

static_assert(kelBaxSmtpRelayPort >= 1 && kelBaxSmtpRelayPort <= 65535,
              "kelBaxSmtpRelayPort must be a TCP port from 1 to 65535");
static_assert(kelBaxSmtpTimeoutSeconds >= 1 && kelBaxSmtpTimeoutSeconds <= 86400,
              "kelBaxSmtpTimeoutSeconds must be from 1 to 86400");

namespace {

// Strict decimal: no sign, no blanks, no trailing text; -1 when invalid or above the maximum.
long parseDecimal(std::string_view text, long maximum) {
  if (text.empty()) {
    return -1;
  }
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value from overflowing: with a maximum of 65535, "65536"
    // passes 6553 and stops at 65536.
    if (value > maximum) {
      return -1;
    }
  }
  return value;
}

const char *nonEmptyEnvironmentValue(const char *name) {
  // A set-user-id run must not let its caller choose where the system's mail goes.
  // A privileged run ends with all its ids the account's, so equal ids prove nothing: the kernel's
  // mark of a set-id start does (secure_getenv answers null then), and for root, whom the kernel
  // does not mark, the program file's set-id bits.
  struct stat program {};
  if (geteuid() != getuid() || getegid() != getgid() ||
      (stat("/proc/self/exe", &program) == 0 && (program.st_mode & (S_ISUID | S_ISGID)) != 0)) {
    return nullptr;
  }
  const char *value = secure_getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::string getSmtpRelayHost(std::string_view siteHost) {
  const char *value = nonEmptyEnvironmentValue("KEL_BAX_SMTP_RELAY_HOST");
  return value != nullptr ? std::string(value) : std::string(siteHost);
}

int getSmtpRelayPort(int sitePort) {
  const char *value = nonEmptyEnvironmentValue("KEL_BAX_SMTP_RELAY_PORT");
  if (value == nullptr) {
    return sitePort;
  }
  long port = parseDecimal(value, 65535);
  return port >= 1 ? static_cast<int>(port) : 0;
}

int getSmtpTimeoutSeconds() {
  const char *value = nonEmptyEnvironmentValue("KEL_BAX_SMTP_TIMEOUT");
  if (value == nullptr) {
    return kelBaxSmtpTimeoutSeconds;
  }
  long seconds = parseDecimal(value, 86400);
  // Unlike a bad port, a bad timeout such as "0" or "25x" falls back to the build-time value.
  return seconds >= 1 ? static_cast<int>(seconds) : kelBaxSmtpTimeoutSeconds;
}
