#include "kelBaxFailedLoginDelay.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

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
  timespec start{};
  if (clock_gettime(CLOCK_MONOTONIC, &start) != 0)
    return;
  KelBaxWaitFailedLoginDelayFrom(start);
}

void KelBaxWaitFailedLoginDelayFrom(const timespec &start) {
  const std::uint64_t milliseconds = KelBaxGetFailedLoginDelayMilliseconds();
  timespec deadline = start;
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
