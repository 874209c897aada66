// Rejecting an invitation: the invitation and the invited account are removed.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxSecret.h"

// invitedUser carries the account's userId, nickname and e-mail address; temporaryPassword is the
// one of the invitation mail, as typed (it is not taken from invitedUser->password, which is no
// place for clear text). An expired invitation can still be rejected.
//
// Codes in order of the checks: 1 (an argument missing); codes of KelBaxGetInvitationList; 47; 42;
// codes of KelBaxGetUsers; 29 (users file or invitations file not rewritten: whatever was already
// written is put back, so account and invitation stay together); 36 (farewell mail refused;
// account and invitation are gone).
kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxSecret *temporaryPassword, const kelBaxUserDataType *invitedUser);
