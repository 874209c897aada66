// What the two pending-registration queries share: reading the files and picking the requesters.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxRequests.h"
#include "kelBaxUsersFileRewrite.h"

// Reads the requests file (created empty when missing), then the users file, of which users gets the
// accounts that a request names as requester and those alsoKeep selects. Codes in order: those of
// KelBaxGetRequestList; 54 (no request at all); those of KelBaxGetUsers; 52 (no account). Read
// only, so no lock.
kelBaxErrorType KelBaxReadPendingRequests(const kelBaxConfigurationOptionsType *configuration,
                                          std::vector<kelBaxRequestDataType> &requests,
                                          std::vector<kelBaxUserDataType> &users,
                                          const kelBaxUsersFileRewrite::keepType &alsoKeep = {});

// The accounts of users that one of requests names as its requester, in users-file order, each once.
// They are moved out of users.
std::vector<kelBaxUserDataType> KelBaxSelectRequesters(std::vector<kelBaxUserDataType> &users,
                                                       const std::vector<kelBaxRequestDataType> &requests);
