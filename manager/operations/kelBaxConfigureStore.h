// What the first run (-C) asks of the data before the administrator's account is made.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Whether the store is still to be configured: kelBaxSystemAlreadyConfigured (51) once the users file
// exists; 1; the codes of its name (2, 3), which the front end reports without a line.
kelBaxErrorType KelBaxCheckStoreNotConfigured(const kelBaxConfigurationOptionsType *configuration);

// Makes the data directory for its owner only (0700 whatever the umask), with any missing parents
// made as mkdir -p makes them. A directory that exists already is left as it is. 1; 29 when it
// cannot be made.
kelBaxErrorType KelBaxMakeDataDirectory(const kelBaxConfigurationOptionsType *configuration);
