// The entry point of kelBax and the check of one suboption value.
#pragma once

#include <string>

#include "kelBaxErrors.h"

// Stores value, joined by one blank with the rest of its argument when there is one, into
// destination (empty until set). Fails with kelBaxArgumentSetTwice for a second value,
// kelBaxInvalidArgument for a value or rest outside characters or the length range (a rest also
// needs the blank among the characters), and keyCode when value and rest together exceed
// maximumLength.
kelBaxErrorType KelBaxValidateArgument(const char *rest, const char *value, int minimumLength, int maximumLength,
                                       const char *characters, std::string &destination, kelBaxErrorType keyCode);
