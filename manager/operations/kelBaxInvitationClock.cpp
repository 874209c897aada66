/*
 * Keeps one process-wide function pointer and looks at it on each reading to choose between
 * replacement and system time.
 */
#include "kelBaxInvitationClock.h"

#include <ctime>

namespace {

kelBaxClockFunctionType invitationClock = nullptr;

} // namespace

void KelBaxSetInvitationClock(kelBaxClockFunctionType clock) { invitationClock = clock; }

std::uint64_t KelBaxGetInvitationClock() {
  if (invitationClock != nullptr)
    return invitationClock();
  return static_cast<std::uint64_t>(std::time(nullptr));
}
