// Accepting an invitation: the invited account gets the password its owner has chosen.
#pragma once

#include <functional>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxSecret.h"

// invitedUser carries the account's userId, nickname and e-mail address, the new password already
// encoded in password and passwordConfirmation, and name and e-mail address with their
// confirmations. temporaryPassword is the one of the invitation mail, as typed; it is wiped once it
// has been checked, before any mail goes out. The new password and the removal of every invitation
// for the account are one commit of the store.
//
// Codes in order of the checks: 1 (an argument missing); the codes of the store change's open;
// 73 (the source has failed too often, kelBaxLoginThrottle.h); codes of the store's invitations;
// 47 (no invitation for the id); 42 (wrong temporary password); 48 (the invitation's expiry second
// has passed); the codes of choosePassword, when given; 30 (a field differs from its confirmation);
// codes of the store's lookup by id; 47 (the first account of the id does not await acceptance, that
// is has a password: the invitation is stale and stays); 29 (the commit failed; nothing changed; a
// store's own codes stay theirs); 36
// (welcome mail refused; everything is stored).
// The first 47 and the 42 prove nothing about the temporary password: they are recorded and answered
// after the failed-login wait, once the store is released; a temporary password that matches names
// the invited nickname as the actor of the run's audit records.
//
// choosePassword, when given, sets the encoded new password in the account it is handed once the
// temporary password has matched, so that the new password's rules tell nothing to whoever does
// not hold the temporary one.
kelBaxErrorType
KelBaxAcceptInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                   const kelBaxUserDataType *invitedUser,
                   const std::function<kelBaxErrorType(kelBaxUserDataType &)> &choosePassword = nullptr);
