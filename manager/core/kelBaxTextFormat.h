// Formatting text the printf way, for the lines and messages the program builds.
#pragma once

#include <string>

// printf into a std::string.
std::string KelBaxFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
