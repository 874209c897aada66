// The configuration display of -o.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

inline constexpr unsigned kelBaxNumberOfConfigurationLabels = 21;

// Indexed [language][label], in the order the display prints them.
extern const char *const kelBaxConfigurationLabels[kelBaxNumberOfLanguages][kelBaxNumberOfConfigurationLabels];

// One line per value (of the PostgreSQL connection keys, one per key that is set). A missing record
// gives kelBaxNullPointer and prints nothing; any language but kelBaxPortuguese prints English.
kelBaxErrorType KelBaxShowConfigurationValues(const kelBaxConfigurationOptionsType *options,
                                              kelBaxLanguageType language);
