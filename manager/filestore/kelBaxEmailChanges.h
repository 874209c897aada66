// The pending e-mail changes: one line per account, "userId:newEmail:keyEncoding:expirationTime",
// in ascending id order, in a file of its own in the data directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// One line with or without its "\n"; 34 for a missing field, a malformed number, an empty or
// overlong address (48) or key encoding (256).
kelBaxErrorType KelBaxParseEmailChangeLine(std::string_view line, kelBaxEmailChangeDataType *record);

// "%llu:%s:%s:%llu" of the record, without newline.
std::string KelBaxFormatEmailChangeLine(const kelBaxEmailChangeDataType &record);

// Reads the whole file in file order; a missing file gives an empty list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetEmailChanges(std::vector<kelBaxEmailChangeDataType> *list,
                                      const kelBaxConfigurationOptionsType *configuration);

// The file's content for list: ascending id order, every line followed by "\n". 30 when a record
// would not read back as itself (a field holding ":" or a newline, or over its limit).
kelBaxErrorType KelBaxFormatEmailChangesFile(std::vector<kelBaxEmailChangeDataType> list, std::string *content);

// The file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetEmailChangesFileName(const kelBaxConfigurationOptionsType *configuration,
                                              std::string *fileName);
