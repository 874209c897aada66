// The account behind a signed-in session, looked up the quickest way each store has: the check runs
// before every protected file a web server serves. Implemented with the choice of store.
#pragma once

#include <optional>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxStoreRecords.h"

// The first account of nickname. On the colon files it is found in the mapped users file by its line
// alone, and only that line is checked: a bad line elsewhere, which fails every full read, does not
// keep a signed-in person out of the project's pages. Nothing when there is none or the store cannot
// be read.
std::optional<kelBaxUserDataType> KelBaxFindAccountOfNickname(const kelBaxConfigurationOptionsType &configuration,
                                                              std::string_view nickname);

// The same for an account that is not locked: nothing for a locked one, and nothing when the locks
// cannot be read (the answer is then "nobody", never a guess).
std::optional<kelBaxUserDataType> KelBaxFindUnlockedAccount(const kelBaxConfigurationOptionsType &configuration,
                                                            std::string_view nickname);
