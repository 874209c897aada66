// Nicknames derived from full names: first word "." last word, in lower case.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Two candidates from fullName (3 to 256 letters and blanks): the first kept word with the last,
// and with the last but one. Words of one to three letters after the first are dropped; fewer than
// three kept words, or a candidate that would not fit a 32-character nickname, give
// kelBaxInvalidName (9). secondNickname may be null.
kelBaxErrorType KelBaxCreateNickname(const char *fullName, std::string *firstNickname, std::string *secondNickname);

// The first candidate that no account of the users file carries. 9, 27, 1, the codes of
// KelBaxGetUsers, or kelBaxCannotCreateNickname (40).
kelBaxErrorType KelBaxSelectNickname(const char *fullName, std::string *nickname,
                                     const kelBaxConfigurationOptionsType *configuration);
