// The invitations file: one invitation per line, "userId:temporaryPassword:expirationTime".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// One line with or without its "\n"; 34 for a missing field, a malformed number or an encoding
// longer than 256 characters.
kelBaxErrorType KelBaxParseInvitationLine(std::string_view line, kelBaxInvitationDataType *record);

// "%llu:%s:%llu" of the record, without newline.
std::string KelBaxFormatInvitationLine(const kelBaxInvitationDataType &record);

// Reads the whole file in file order. 1, 2, 3, 29 (also when the file does not exist), 34.
kelBaxErrorType KelBaxGetInvitationList(std::vector<kelBaxInvitationDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration);

// The content of an invitations file holding list: every line but the last followed by "\n", or
// every line when newlineAfterLast. kelBaxInvalidUserData (30) when an invitation would not read
// back as itself; content is set only on success.
kelBaxErrorType KelBaxBuildInvitationsFileContent(const std::vector<kelBaxInvitationDataType> &list,
                                                  bool newlineAfterLast, std::string *content);

// The content of the invitations file after appending invitation to content (the file as read, empty
// when missing): a last line left without its newline gets one first. 30 as above.
kelBaxErrorType KelBaxAppendInvitationToContent(const kelBaxInvitationDataType &invitation, std::string *content);

// The writers below each make a store transaction of their own (so not from inside one).
//
// Replaces the file with list, every line but the last followed by "\n", keeping the former file as
// the ".backup" generation. 1; kelBaxInvalidUserData (30), with nothing touched, when an invitation
// would not read back as itself (an encoding over 256 characters, or holding ":" or a newline);
// then the codes of the transaction (2, 3, 29, 32, 65).
kelBaxErrorType KelBaxWriteInvitationsFile(const std::vector<kelBaxInvitationDataType> &list,
                                           const kelBaxConfigurationOptionsType *configuration);

// The rewrite made when an invitation is accepted or rejected: every line followed by "\n", no
// backup. 1, 30, then the codes of the transaction.
kelBaxErrorType KelBaxWriteInvitationsFileWithoutBackup(const std::vector<kelBaxInvitationDataType> &list,
                                                        const kelBaxConfigurationOptionsType *configuration);

// Adds "%llu:%s:%llu\n" at the end of the file, creating it when missing. A last line left without
// its newline (as KelBaxWriteInvitationsFile leaves it) gets one first, so that the new invitation
// stays on a line of its own. The file is replaced whole, like every rewrite, and gets no backup.
// 1, 30, 29 (existing file unreadable), then the codes of the transaction.
kelBaxErrorType KelBaxAppendInvitation(const kelBaxInvitationDataType &invitation,
                                       const kelBaxConfigurationOptionsType *configuration);

// The invitations file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetInvitationsFileName(const kelBaxConfigurationOptionsType *configuration,
                                             std::string *fileName);
