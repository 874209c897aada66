// The password reset links that are out: at most one per account,
// "userId:keyDigest:passwordDigest:issueTime:expirationTime", in the order they were mailed, in a private file
// of its own in the data directory. Neither the link's key nor the account's password encoding is
// kept: both only as SHA-256 digests (64 lower-case hexadecimal digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// The file's name is with the store's other names (kelBaxDataFileNames.h); the record and the
// link's rules with the store's records (kelBaxStoreRecords.h).

// One line with or without its "\n"; 34 for a missing field, a malformed number, a digest that is
// not 64 lower-case hexadecimal digits, or a zero byte.
kelBaxErrorType KelBaxParsePasswordResetLine(std::string_view line, kelBaxPasswordResetDataType *record);

// "%llu:%s:%s:%llu:%llu" of the record, without newline.
std::string KelBaxFormatPasswordResetLine(const kelBaxPasswordResetDataType &record);

// Reads the whole file in file order; a missing file gives an empty list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetPasswordResets(std::vector<kelBaxPasswordResetDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration);

// The file's content for list, in its order, every line followed by "\n". 30 when a record would
// not read back as itself (a digest that is not one, say).
kelBaxErrorType KelBaxFormatPasswordResetsFile(const std::vector<kelBaxPasswordResetDataType> &list,
                                               std::string *content);

// The file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetPasswordResetsFileName(const kelBaxConfigurationOptionsType *configuration,
                                                std::string *fileName);
