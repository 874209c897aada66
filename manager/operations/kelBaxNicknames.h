// Nicknames derived from full names: first word "." last word, in lower case.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxUsersFileScan.h"

// Two candidates from fullName (3 to 256 letters and blanks): the first kept word with the last,
// and with the last but one. Words of one to three letters after the first are dropped; fewer than
// three kept words, or a candidate that would not fit a 32-character nickname, give
// kelBaxInvalidName (9). secondNickname may be null.
kelBaxErrorType KelBaxCreateNickname(const char *fullName, std::string *firstNickname, std::string *secondNickname);

// The first candidate that no account of the users file carries. 9, 27, 1, the codes of
// KelBaxGetUsers, or kelBaxCannotCreateNickname (40).
kelBaxErrorType KelBaxSelectNickname(const char *fullName, std::string *nickname,
                                     const kelBaxConfigurationOptionsType *configuration);

// KelBaxSelectNickname for an account about to be added with the e-mail address email: the one read
// of the users file also gathers into plan what KelBaxAddUser checks and needs, so that the addition
// need not read the file again when it has not changed meanwhile. Codes as KelBaxSelectNickname.
kelBaxErrorType KelBaxSelectNicknameForAddition(const char *fullName, const std::string &email, std::string *nickname,
                                                const kelBaxConfigurationOptionsType *configuration,
                                                kelBaxAdditionPlan *plan);
