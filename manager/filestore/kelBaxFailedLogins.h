// The failed logins of the last window, counted per source (kelBaxFailedLoginRules.h): one line per
// failure, "source:time", oldest first, in a private file of its own in the data directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxFailedLoginRules.h"
#include "kelBaxStoreRecords.h"

// One line with or without its "\n"; 34 for a missing field, a malformed number, an empty or
// overlong source, or a zero byte.
kelBaxErrorType KelBaxParseFailedLoginLine(std::string_view line, kelBaxFailedLoginDataType *record);

// "%s:%llu" of the record, without newline.
std::string KelBaxFormatFailedLoginLine(const kelBaxFailedLoginDataType &record);

// Reads the whole file in file order; a missing file gives an empty list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetFailedLogins(std::vector<kelBaxFailedLoginDataType> *list,
                                      const kelBaxConfigurationOptionsType *configuration);

// The file's content for list, in its order, every line followed by "\n". 30 when a record would
// not read back as itself (a source holding ":" or a newline, empty or over its limit).
kelBaxErrorType KelBaxFormatFailedLoginsFile(const std::vector<kelBaxFailedLoginDataType> &list, std::string *content);

// The file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetFailedLoginsFileName(const kelBaxConfigurationOptionsType *configuration,
                                              std::string *fileName);
