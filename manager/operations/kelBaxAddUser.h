// Adding an account: the first account of a new system, an account with a chosen password, or an
// invited account that receives a temporary password by mail.
#pragma once

#include <cstdint>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxClock.h"
#include "kelBaxNicknames.h"
#include "kelBaxStoreRecords.h"

// An invitation is valid for 72 hours after it is made.
inline constexpr std::uint64_t kelBaxInvitationValidity = 259200;
// Length of the temporary password of an invitation.
inline constexpr std::uint64_t kelBaxTemporaryPasswordLength = 16;

// The path follows from the data: no users file and profile 1 creates the users file with the single
// line "0:nickname:password:1:name:email" (id 0 goes to newUser->userId; never an invitation);
// otherwise the account is inserted in the first gap of the
// ids (the new id goes to newUser->userId), and an empty password makes it an invitation, mailed to
// the new user's address once every file is written.
//
// Codes in order of the checks: 30 (no newUser), 1 (no configuration), 30 (a field holding ":" or a
// line break, or, when the file is written, a text over its limit), 2, 3; 25 (no users file,
// profile not 1), 31 (users file exists, profile 1); 29 (users file unreadable, or the first users
// file cannot be created); 34, 49, 50 (first conflicting record in file order decides); 32 or 29
// (users file not replaced); 29 or 34 (a file of the records left under the new id, or the
// invitations file, cannot be read: nothing is written, the users file and its backup stay as they
// were); 36 (mail refused; the account and its invitation stay).
//
// Every record of another store kind follows the same rules: "users file" stands for the store's
// accounts, which exist once the first account is added. Whatever an earlier account of the new id
// left (an invitation, a request, a lock, an e-mail change, a reset link) goes in the same commit.
//
// plan, when given, is what KelBaxSelectNicknameForAddition learnt of the store for this nickname
// and e-mail address: when the store is still as it read it, the addition decides from it (the file
// store copies the users file from that read without reading it again); otherwise it reads the
// store as usual. The result is the same either way.
kelBaxErrorType KelBaxAddUser(const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *newUser,
                              const kelBaxAdditionPlan *plan = nullptr);
