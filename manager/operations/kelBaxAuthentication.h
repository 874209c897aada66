// Credential entry, login, password creation and the check of a new account's confirmations.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreRecords.h"

// Prompts for the nickname (a line of standard input, 1 to 32 nickname characters, else 27) and
// then, without echo, for the password (6 to 32 password characters, else 11), in language. nickname
// is set once it has passed its check, password only on success.
kelBaxErrorType KelBaxCliAskUserCredentials(std::string *nickname, kelBaxSecret *password, kelBaxLanguageType language);

// Checks nickname and password against the store's accounts and pending requests, and fills
// account (userId, nickname, password encoding, profile, name, email) on success; otherwise account
// is untouched. In order: 1; 2, 3, 29; 34 for a bad record before the account's; 41; codes of the
// store's reads; 53; 10; 12, 13; 42; codes of the store's reads; 67 for a locked account.
// password is wiped before returning, whatever the result. The check holds the store's login change
// of the run's source (the codes of its open come first) and is throttled per source (kelBaxLoginThrottle.h): a source
// with its limit of failures gets 73, its password unchecked; a login that proves nothing (41, 53,
// 42) is counted against the source (or, when that cannot be written, answered 29) before any answer
// can be seen; both are answered only after the failed-login wait (kelBaxFailedLoginDelay.h). A
// password that matches names the actor of the run's audit records (kelBaxAudit.h) and writes nothing.
kelBaxErrorType KelBaxLogin(const char *nickname, kelBaxSecret *password,
                            const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *account);

// Reads one secret line without echo after the prompt of message; a line that is missing, or longer
// than maximumLength (tooLong, when given, says so), leaves secret empty, which no check accepts.
void KelBaxPromptSecret(std::uint32_t message, kelBaxLanguageType language, std::size_t maximumLength,
                        kelBaxSecret *secret, bool *tooLong);

// Prompts, without echo, for a new password with message and for its confirmation with
// confirmationMessage: 1; 11 when the first is longer than any password; 12 when the confirmation is,
// or when the two differ. Both are wiped by the caller.
kelBaxErrorType KelBaxPromptNewPasswordTwice(std::uint32_t message, std::uint32_t confirmationMessage,
                                             kelBaxLanguageType language, kelBaxSecret *password,
                                             kelBaxSecret *confirmation);

// Prompts twice, without echo, for a new password and encodes it with the configured method into
// result, which is cleared first and stays empty on failure: 1, 14, 11, 10, 13.
kelBaxErrorType KelBaxCreatePassword(std::string *result, kelBaxLanguageType language,
                                     const kelBaxConfigurationOptionsType *configuration);

// Compares password, name and e-mail address with their confirmations: 11, 9, 8 (1 without account).
kelBaxErrorType KelBaxValidateUserInformation(const kelBaxUserDataType *account);
