// Resetting a forgotten password: a new temporary password, sent by mail.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

enum kelBaxResetOutcomeType {
  kelBaxPasswordReset,
  // The account still awaited acceptance: its invitation was sent again instead.
  kelBaxInvitationSentAgain,
};

// By a caller whose profile number is smaller than the account's, or who holds profile 2 (who may
// set anyone's password). The account's password becomes a fresh 16-character temporary password,
// stored as its SHA-512 encoding and mailed in plain to the account with the advice to change it;
// the old password stops working at once.
//
// An account that still awaits acceptance (no password, and an invitation filed for it) is given no
// password: its invitation is renewed instead, with a new temporary password and 72 hours from now,
// and the invitation mail goes out again; the former temporary password stops working at once.
// outcome, when given, tells which was done (set once the change is committed).
//
// Codes in order: 1; codes of the store's change and of its reads; 41; 44; for an account
// without a password, the codes of reading the invitations file (34); codes of the random source and
// the encoder; 30 (a record that would not read back); codes of the stage and the commit; 36 when
// the mail is refused (the new password, or the renewed invitation, stays).
kelBaxErrorType KelBaxResetUserPassword(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname, kelBaxResetOutcomeType *outcome = nullptr);
