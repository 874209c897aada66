// The clock of the invitation operations (the expiry an invitation is given and the one acceptance
// checks), in seconds since the epoch. Tests may replace it; a null function restores the system
// clock.
#pragma once

#include <cstdint>

using kelBaxClockFunctionType = std::uint64_t (*)();
void KelBaxSetInvitationClock(kelBaxClockFunctionType clock);
std::uint64_t KelBaxGetInvitationClock();
