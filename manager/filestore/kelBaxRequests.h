// The registration requests file: one pending request per line,
// "expirationTime:friendId:userId:password".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// One line with or without its "\n"; 34 for a missing field, an empty password field, a malformed
// number or an encoding longer than 256 characters.
kelBaxErrorType KelBaxParseRequestLine(std::string_view line, kelBaxRequestDataType *record);

// "%llu:%llu:%llu:%s" of the record (expirationTime, friendId, userId, password), without newline.
std::string KelBaxFormatRequestLine(const kelBaxRequestDataType &record);

// Reads the whole file in file order. A missing file is created empty (mode 0600) and gives an empty
// list. 1, 2, 3, 29, 34.
kelBaxErrorType KelBaxGetRequestList(std::vector<kelBaxRequestDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration);

// The content of a requests file holding list, every line followed by "\n". kelBaxInvalidUserData
// (30) when a request would not read back as itself (an encoding over 256 characters, or holding
// ":" or a newline); content is set only on success.
kelBaxErrorType KelBaxBuildRequestsFileContent(const std::vector<kelBaxRequestDataType> &list, std::string *content);

// Replaces the file with list, every line followed by "\n", without backup, in a store transaction
// of its own (so not from inside one). 1; 30 with nothing touched; then the codes of the
// transaction (2, 3, 29, 32, 65).
kelBaxErrorType KelBaxWriteRequestsFile(const std::vector<kelBaxRequestDataType> &list,
                                        const kelBaxConfigurationOptionsType *configuration);

// The requests file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetRequestsFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName);
