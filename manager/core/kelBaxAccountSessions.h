// An account's web session, as the store's changes see it: one session file per account in the
// configuration's sessions directory, which a lock, a deletion or a password reset ends, so that
// whoever holds it signs in again by the rules the account now has.
#pragma once

#include <string>
#include <string_view>

#include "kelBaxConfiguration.h"

// The session's cookie, and so its file's name: "kelBaxSession_" and the nickname.
std::string KelBaxAccountSessionName(std::string_view nickname);

// Removes nickname's session file, when there is one. Nothing else is touched, and a missing
// directory or file is no failure: a session that cannot be found cannot be used either.
void KelBaxEndAccountSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname);
