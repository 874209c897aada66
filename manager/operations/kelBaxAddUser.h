// Adding an account: the first account of a new system, an account with a chosen password, or an
// invited account that receives a temporary password by mail.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxClock.h"
#include "kelBaxUsersFileScan.h"

// An invitation is valid for 72 hours after it is made.
inline constexpr std::uint64_t kelBaxInvitationValidity = 259200;
// Length of the temporary password of an invitation.
inline constexpr std::uint64_t kelBaxTemporaryPasswordLength = 16;

// The path follows from the data: no users file and profile 1 creates the users file with the single
// line "0:nickname:password:1:name:email"; otherwise the account is inserted in the first gap of the
// ids (the new id goes to newUser->userId), and an empty password makes it an invitation, mailed to
// the new user's address once every file is written.
//
// Codes in order of the checks: 30 (no newUser), 1 (no configuration), 30 (a field holding ":" or a
// line break, or, when the file is written, a text over its limit), 2, 3; 25 (no users file,
// profile not 1), 31 (users file exists, profile 1); 29 (users file unreadable, or the first users
// file cannot be created); 34, 49, 50 (first conflicting record in file order decides); 32 or 29
// (users file not replaced); 29 (invitations file cannot be opened or created: the new account is
// taken back out, leaving the users file and its backup as they were); 36 (mail refused; the
// account and its invitation stay).
//
// plan, when given, is what KelBaxSelectNicknameForAddition learnt of the users file for this
// nickname and e-mail address: when the file is still the one it read, the addition decides from it
// and copies the file from it without reading it again; otherwise it reads the file as usual. The
// result is the same either way.
kelBaxErrorType KelBaxAddUser(const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *newUser,
                              const kelBaxAdditionPlan *plan = nullptr);
