// The account a signed-in session stands for, as the data stands now, for the answers that tell a
// web server or another program who is signed in (kelBaxSessionCheck.cgi).
#pragma once

#include <optional>

#include "kelBaxAccountLookup.h"
#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxWebSession.h"

// The request's session (KelBaxFindWebSession) and its account (KelBaxFindUnlockedAccount). An
// account removed or locked since it signed in has no session: its cookie proves a sign-in, not that
// the account may still act. Nothing for no such session, and for a store that cannot be read (the
// answer is then "nobody", never a guess).
std::optional<kelBaxUserDataType> KelBaxFindWebSessionAccount(const kelBaxConfigurationOptionsType &configuration);
