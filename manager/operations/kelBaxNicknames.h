// Nicknames derived from full names: first word "." last word, in lower case.
#pragma once

#include <memory>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"

// Two candidates from fullName (3 to 256 letters and blanks): the first kept word with the last,
// and with the last but one. Words of one to three letters after the first are dropped; fewer than
// three kept words, or a candidate that would not fit a 32-character nickname, give
// kelBaxInvalidName (9). secondNickname may be null.
kelBaxErrorType KelBaxCreateNickname(const char *fullName, std::string *firstNickname, std::string *secondNickname);

// What the choice of a new account's nickname learnt of the store, for the addition that follows it
// (see KelBaxSelectNicknameForAddition and KelBaxAddUser): the chosen nickname, the e-mail address
// it was read with, and what the store kept of its read.
struct kelBaxAdditionPlan {
  std::unique_ptr<kelBaxAdditionPreparation> preparation;
  std::string nickname;
  std::string email;
  bool ready = false;
};

// The first candidate that no account of the store carries, read through one snapshot. 9, 27, 1,
// the codes of the store's reads, or kelBaxCannotCreateNickname (40).
kelBaxErrorType KelBaxSelectNickname(const char *fullName, std::string *nickname,
                                     const kelBaxConfigurationOptionsType *configuration);

// KelBaxSelectNickname for an account about to be added with the e-mail address email: the one read
// of the accounts also gathers into plan what KelBaxAddUser checks and needs, so that the addition
// need not read them again when the store has not changed meanwhile. Codes as KelBaxSelectNickname.
kelBaxErrorType KelBaxSelectNicknameForAddition(const char *fullName, const std::string &email, std::string *nickname,
                                                const kelBaxConfigurationOptionsType *configuration,
                                                kelBaxAdditionPlan *plan);
