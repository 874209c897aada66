// A store's records as the colon files of a data directory would hold them: what a move into the
// files stages, and what a backup of another store writes.
#pragma once

#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

struct kelBaxDataFileTextType {
  // The file's name in the data directory.
  std::string name;
  std::string content;
};

// Whether the users file is among the files made, or left to a caller that streams it.
enum class kelBaxUsersFileType { included, leftOut };

// The files of contents, each laid out as its own writer lays it out: the users, invitations and
// requests files always (a configured system has them), the locked users, e-mail changes and failed
// logins only while they hold something. Every file is read back line by line and compared with its
// records: 84 when one differs; 30 for a record no line can hold.
kelBaxErrorType KelBaxContentsAsDataFiles(const kelBaxConfigurationOptionsType &configuration,
                                          const kelBaxStoreContentsType &contents,
                                          std::vector<kelBaxDataFileTextType> *files,
                                          kelBaxUsersFileType users = kelBaxUsersFileType::included);
