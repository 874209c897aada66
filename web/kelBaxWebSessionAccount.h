// The account a signed-in session stands for, as the data stands now, for the answers that tell a
// web server or another program who is signed in (kelBaxSessionCheck.cgi).
#pragma once

#include <optional>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxWebSession.h"

// The request's session (KelBaxFindWebSession) and its account: on the colon files found in the
// mapped users file by its line alone (KelBaxFindAccountOfNickname), on PostgreSQL looked up in the
// accounts table. An account removed or locked since it signed in has no session: its cookie
// proves a sign-in, not that the account may still act. Nothing for no such session, and for a store
// that cannot be read (the answer is then "nobody", never a guess).
std::optional<kelBaxUserDataType> KelBaxFindWebSessionAccount(const kelBaxConfigurationOptionsType &configuration);

// The account of nickname in the users file, found by its text rather than by parsing every line; only
// its own line is checked. Nothing when there is none or the file cannot be read.
std::optional<kelBaxUserDataType> KelBaxFindAccountOfNickname(const kelBaxConfigurationOptionsType &configuration,
                                                              std::string_view nickname);
