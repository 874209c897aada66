// Deleting an account, with everything filed under it.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// callerNickname is the account that has just logged in. In one commit the account goes (the file
// store's users file keeps its backup), and with it its invitations, the registration requests it made,
// its lock and its pending e-mail change; the requests that name it as friend are refused as a
// disapproval refuses them, their requesters' accounts going too. Then the account is told at its
// address, and each refused requester gets the disapproval's mail. Failed-login records are per
// source, not per account, and stay.
//
// Codes in order: 1; codes of the store's change, of its requests and of its lookups; 41 (no such
// account, or the caller's is gone); 44 (the administrator's account, or the caller's profile number
// is not smaller than the account's); codes of the store's other reads; 30 (a record the store cannot
// hold); 29 (the commit failed, nothing changed; a store's own codes stay theirs); 36 when any mail
// is refused (the deletion stands, and every other mail is still sent).
kelBaxErrorType KelBaxDeleteUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname);
