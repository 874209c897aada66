// A newcomer asks for an account by naming an existing user, the friend, who must approve it.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// Seconds a request is said to be valid; nothing compares it with the clock.
inline constexpr std::uint64_t kelBaxRegistrationRequestLifetime = 604800;

// Stores a pending request naming the newcomer and the friend (the last account whose e-mail address
// is friendEmail) and the newcomer's account in one commit of the store, and mails the friend once
// the store is released. The newcomer takes the highest free id of the first gap (or the last id
// plus one) and newcomer->userId receives it; whatever was left behind under that id is dropped.
// Codes in order: 1; those of KelBaxValidateUserInformation (11, 9, 8); those of the store's open;
// those of reading the requests and the accounts; 52 (no account); 49 (nickname taken; on a store
// that holds each address once, 50 for an address taken); 41 (no friend); 30 (a field the store
// cannot hold, such as a ":"); 29 (the commit failed; nothing changed) and a store's own codes; 36
// (mail refused, nothing undone).
kelBaxErrorType KelBaxRequestRegistration(const kelBaxConfigurationOptionsType *configuration, const char *friendEmail,
                                          kelBaxUserDataType *newcomer);
