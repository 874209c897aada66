// Accepting an invitation: the invited account gets the password its owner has chosen.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxSecret.h"

// invitedUser carries the account's userId, nickname and e-mail address, the new password already
// encoded in password and passwordConfirmation, and name and e-mail address with their
// confirmations. temporaryPassword is the one of the invitation mail, as typed.
//
// Codes in order of the checks: 1 (an argument missing); codes of KelBaxGetInvitationList; 47 (no
// invitation for the id); 48 (the invitation's expiry second has passed); 42 (wrong temporary
// password); 30 (a field differs from its confirmation); codes of KelBaxGetUsers and
// KelBaxWriteUsersFile; 29 (invitations file not rewritten: the password is taken back, so the
// invitation can still be accepted); 36 (welcome mail refused; everything is stored).
// Every invitation for the account is removed.
kelBaxErrorType KelBaxAcceptInvite(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxSecret *temporaryPassword, const kelBaxUserDataType *invitedUser);
