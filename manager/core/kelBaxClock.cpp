/*
 * Gives the current time in whole seconds, from the system or from a replacement function while
 * one is set.
 */
#include "kelBaxClock.h"

#include <ctime>

namespace {

kelBaxClockType chosenClock = nullptr;

} // namespace

void KelBaxSetClock(kelBaxClockType clock) { chosenClock = clock; }

std::uint64_t KelBaxNow() {
  if (chosenClock != nullptr)
    return chosenClock();
  return static_cast<std::uint64_t>(std::time(nullptr));
}
