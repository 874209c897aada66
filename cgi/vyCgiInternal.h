// What the library's units share among themselves; not for CGI programs.
#pragma once

#include <ctime>
#include <string>

#include "vycgi.h"

namespace vycgi {

// Writes a complete response (header included) that describes a failure inside the library.
void vyCgiShowErrorMessage(const char *functionName, int code);

// Seconds since the epoch; tests may replace the source to reach exact expiry instants.
using ClockFunction = std::time_t (*)();
std::time_t currentTime();
void setClockForTesting(ClockFunction clock);

// The environment value at index, empty when it was never loaded. index must be below 34.
std::string environmentValue(unsigned index);

// 64 characters drawn uniformly from vyCgiCookieValidCharacteres by the kernel's random source.
// False when the random source fails.
bool drawSessionValue(std::string &value);

// Equality whose running time does not depend on where the texts differ.
bool constantTimeEquals(const std::string &left, const std::string &right);

} // namespace vycgi
