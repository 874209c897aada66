// One account of the users file found by its text rather than by parsing every line.
#pragma once

#include <optional>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxStoreRecords.h"

// The first account whose nickname field is nickname; only its own line is checked. Nothing when
// there is none or the file cannot be read.
std::optional<kelBaxUserDataType> KelBaxSearchUsersFile(const kelBaxConfigurationOptionsType &configuration,
                                                        std::string_view nickname);
