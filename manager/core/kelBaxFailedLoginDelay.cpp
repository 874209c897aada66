#include "kelBaxFailedLoginDelay.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxDecimal.h"
#include "kelBaxRunPrivileges.h"

std::uint64_t KelBaxGetFailedLoginDelayMilliseconds() {
  std::uint64_t delay = kelBaxFailedLoginDelayMilliseconds;
  if (KelBaxIsPrivilegedRun())
    return delay;
  const char *chosen = std::getenv(kelBaxFailedLoginDelayVariable);
  if (chosen == nullptr || *chosen == '\0')
    return delay;
  const std::optional<std::uint64_t> value = KelBaxParseOverride(chosen, 9, delay);
  return value ? *value : delay;
}

void KelBaxWaitFailedLoginDelay() {
  const std::uint64_t milliseconds = KelBaxGetFailedLoginDelayMilliseconds();
  timespec deadline{};
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
    return;
  deadline.tv_sec += static_cast<std::time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  // An absolute deadline: a handled signal wakes the sleep early, and the next round sleeps only
  // what is left of it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

kelBaxErrorType KelBaxAnswerFailedLogin(std::string_view typedNickname, kelBaxErrorType code) {
  // The record first: whoever breaks the wait off has still left it.
  KelBaxAuditFailedLogin(typedNickname, code);
  KelBaxWaitFailedLoginDelay();
  return code;
}
