// Rejecting an invitation: the invitation and the invited account are removed.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxSecret.h"

// invitedUser carries the account's userId, nickname and e-mail address; temporaryPassword is the
// one of the invitation mail, as typed (it is not taken from invitedUser->password, which is no
// place for clear text); it is wiped once checked. An expired invitation can still be rejected.
// The removal of the account and of its invitations is one commit of the store.
//
// Codes in order of the checks: 1 (an argument missing); the codes of the store change's open;
// 73 (the source has failed too often); codes of the store's invitations; 47 (none for the id); 42; codes of
// the store's lookup by id; 47 (no account of the id still awaits acceptance: the invitation is stale and
// stays); 30 (an account the store cannot hold); 29 (the commit failed; nothing changed); 36
// (farewell mail refused; account and invitation are gone).
// The first 47 and the 42 prove nothing about the temporary password: they are recorded and answered
// after the failed-login wait, once the store is released; a temporary password that matches names
// the invited nickname as the actor of the run's audit records.
kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser);
