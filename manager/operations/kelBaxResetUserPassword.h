// Resetting a forgotten password: a new temporary password, sent by mail.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// By a caller whose profile number is smaller than the account's, or who holds profile 2 (who may
// set anyone's password). The account's password becomes a fresh 16-character temporary password,
// stored as its SHA-512 encoding and mailed in plain to the account with the advice to change it;
// the old password stops working at once.
//
// Codes in order: 1; codes of the transaction's open, of KelBaxGetUsers; 41; 44; codes of the random
// source and the encoder; 30 (a record that would not read back); codes of the stage and the commit;
// 36 when the mail is refused (the new password stays).
kelBaxErrorType KelBaxResetUserPassword(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname);
