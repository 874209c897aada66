// Asking for a forgotten password: a one-time link mailed to the account's own address.
#pragma once

#include <functional>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Mails a link to kelBaxResetPassword.cgi to the account whose address is email (compared ignoring
// case), when that account could sign in (it has a password, awaits no approval and is not locked)
// and was not mailed a link in the last kelBaxPasswordResetMailInterval seconds. The link's key is
// kept only as its digest, with a digest of the account's password encoding, for an hour
// (kelBaxStoreRecords.h); it replaces the account's earlier link.
//
// Every request counts against the run's source (kelBaxLoginThrottle.h) as a failed login does,
// whatever the address: a source can neither fill one mailbox nor walk through many addresses
// faster than the throttle's limit. An address that belongs to no account goes the same way (the
// same records read, the same commit) without a link or a mail, and gives the same result, so that
// neither the answer nor its time tells the one from the other. answered is called once the outcome
// is stored and before any mail goes: a page answers there, so the mail's time is not in the answer.
//
// Codes in order: 1; 8 (not an address); codes of the store change's open; 73 (the source has asked
// too often: nothing is read, nothing mailed); codes of the store's stream of accounts, its
// requests, its locks and its password resets, of the random source; 30; codes of the stages and
// the commit; then, after answered, 36 when the relay refuses the mail (the link stays issued).
kelBaxErrorType KelBaxRequestPasswordReset(const kelBaxConfigurationOptionsType *configuration, const char *email,
                                           const std::function<void()> &answered = {});
