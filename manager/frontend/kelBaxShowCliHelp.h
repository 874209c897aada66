// The option summary of -h.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Portuguese for kelBaxPortuguese, English for every other value. The record is not read.
void KelBaxShowCliHelp(const kelBaxConfigurationOptionsType *options, kelBaxLanguageType language);
