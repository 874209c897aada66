// The data directory and its files must be the effective user's alone: whoever else can write them
// can plant accounts or passwords, so a run refuses them before it reads or writes anything, and
// the files it makes are private from the start.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Checks the data directory, then each data file it holds (users and its backup, invitations,
// requests, locked users, e-mail changes, failed logins, the store's lock file and journal): one
// that exists and is writable by group or others, or is not owned by the effective user, gives
// kelBaxInsecureDataFiles (66) and its name in offendingPath. What does not exist, or cannot be
// examined, is left to the readers to report.
kelBaxErrorType KelBaxCheckPrivateDataFiles(const kelBaxConfigurationOptionsType &configuration,
                                            std::string &offendingPath);

// Creates fileName empty with mode 0600 unless it exists (then it is left alone). 29 on failure.
kelBaxErrorType KelBaxCreatePrivateFile(const std::string &fileName);
