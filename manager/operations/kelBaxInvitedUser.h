// What accepting or rejecting an invitation needs before the operation runs, the same wherever the
// invited person answers: on the command line or on the invitation's web page.
#pragma once

#include <cstddef>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxSecret.h"

// A temporary password is drawn with 16 characters; a typed one is taken up to this length.
inline constexpr std::size_t kelBaxMaximumTemporaryPasswordLength = 32;

// A typed temporary password must be one a password could be: 6 to 32 characters of
// kelBaxPasswordCharacters, else kelBaxInvalidPassword (11). Checked before anything is read.
kelBaxErrorType KelBaxCheckTemporaryPassword(const kelBaxSecret *temporaryPassword);

// Fills invitedUser from the account of nickname in the store, read through one snapshot, as
// KelBaxAcceptInvite and KelBaxRejectInvite take it: userId, nickname, name and e-mail address with
// their confirmations, the password fields empty. 1; the codes of the store's reads;
// kelBaxInvitationNotFound (47) when no
// account carries the nickname (an empty one matches none), counted against the source and answered
// after the failed-login wait, as a wrong temporary password is (73 instead for a source at its
// limit; the codes of KelBaxAnswerUncheckedLogin). invitedUser is untouched on failure.
kelBaxErrorType KelBaxGetInvitedUser(const kelBaxConfigurationOptionsType *configuration, const std::string &nickname,
                                     kelBaxUserDataType *invitedUser);

// Stores the new password the invited person chose, encoded with the configuration's
// defaultEncodingAlgorithm, in invitedUser's password and passwordConfirmation. 1;
// kelBaxPasswordsDontMatch (14) when the confirmation differs; the encoder's codes (11 for a
// password outside 6 to 32 password characters). invitedUser is untouched on failure.
kelBaxErrorType KelBaxSetInvitedUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                             const kelBaxSecret *newPassword, const kelBaxSecret *confirmation,
                                             kelBaxUserDataType *invitedUser);
