// What a failed login costs its caller: a wait before the error is reported, the same for an
// unknown nickname as for a wrong password, so that guessing is slow and the time tells nothing.
#pragma once

#include <cstdint>
#include <ctime>

#include "kelBaxErrors.h"

// The environment variable that may shorten the wait in an unprivileged run (the test suites use it;
// such a run reads nothing its caller could not read anyway). A privileged run ignores it, and no
// value makes the wait longer than the build-time setting kelBaxFailedLoginDelayMilliseconds.
inline constexpr char kelBaxFailedLoginDelayVariable[] = "KEL_BAX_FAILED_LOGIN_DELAY_MS";

// The wait of this run in milliseconds: the build-time setting, or a shorter value of the variable
// (decimal digits only, at most 9 of them) in an unprivileged run.
std::uint64_t KelBaxGetFailedLoginDelayMilliseconds();

// Waits the whole delay on the monotonic clock; a signal that is caught or ignored does not cut it
// short. Called after the store is released and before anything is reported.
void KelBaxWaitFailedLoginDelay();

// Waits until the delay has passed since start (CLOCK_MONOTONIC): the same total time whatever an
// attempt did before, a password check or none. Nothing when it has passed already.
void KelBaxWaitFailedLoginDelayFrom(const timespec &start);
