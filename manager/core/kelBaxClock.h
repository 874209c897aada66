// The one clock of the account rules: the expiries of invitations, requests and e-mail changes, lock
// times and failed logins, in seconds since the epoch. Tests may put another in its place; a null
// function gives the system's back.
#pragma once

#include <cstdint>

using kelBaxClockType = std::uint64_t (*)();
void KelBaxSetClock(kelBaxClockType clock);
std::uint64_t KelBaxNow();
