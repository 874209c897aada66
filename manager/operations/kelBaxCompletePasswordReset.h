// Following a mailed password reset link: checking it, and setting the new password with it.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"

// Whether key is the key of a link that still works, without using it (the page shows its form only
// then). Reads in one snapshot of the store; counts nothing, as it changes nothing. Codes in order:
// 1; 73 (the source has failed too often: the key is not looked at); 78 (a key of no form, of no
// link, or of one voided by a change of the account's password or by the account's removal); 79
// (expired); the codes of the snapshot and of its reads come where they arise.
kelBaxErrorType KelBaxCheckPasswordResetLink(const kelBaxConfigurationOptionsType *configuration,
                                             const kelBaxSecret &key);

// Sets the account's password to newPassword with key, by the rules of the password command
// (equal to confirmation, then the encoder's rules with the configured method), and uses the link
// up: its record goes in the same commit as the new password. nickname gets the account's, so that
// the caller can end its sessions. Both passwords and key are wiped whatever the result.
//
// Codes in order: 1; codes of the store change's open; 73 (the source has failed too often: the key is
// not looked at); codes of the store's password resets; 78 for a key of no link (counted against the
// source like a failed login, answered after the failed-login wait); 79 (expired); codes of the
// store's lookup by id; 78 (the account has gone, or its password has changed since the link was mailed);
// 14; the encoder's codes (11 among them); 30; codes of the stages and the commit.
kelBaxErrorType KelBaxCompletePasswordReset(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret &key,
                                            kelBaxSecret &newPassword, kelBaxSecret &confirmation,
                                            std::string *nickname);
