// What a friend's decision on a registration request, approval or disapproval, works on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"

struct kelBaxRegistrationDecision {
  kelBaxStoreTransaction transaction;
  // The requests file whole, in file order, and the users file's accounts of both nicknames.
  std::vector<kelBaxRequestDataType> requests;
  kelBaxUsersFileRewrite users;
  // Indexes into users.kept() (the last account of each nickname) and into requests (the first
  // request naming both accounts by id).
  std::size_t requester = 0;
  std::size_t friendAccount = 0;
  std::size_t request = 0;
};

// Opens decision's store transaction, since the decision rewrites the files, reads the requests
// file, then the users file, and finds the friend and the requester by nickname and the request that
// names both: matching both ids means only the friend the request names can decide it. Codes in
// order: 1; those of the transaction's open, of KelBaxGetRequestList and KelBaxGetUsers; 56 (no
// friend); 41 (no requester); 55 (no such request).
kelBaxErrorType KelBaxOpenRegistrationDecision(const kelBaxConfigurationOptionsType *configuration,
                                               const char *friendNickname, const char *requesterNickname,
                                               kelBaxRegistrationDecision &decision);

// The decision itself: the request goes, and, when disapproved, the requester's account with it, in
// one commit; then the requester is mailed mailBody of the friend's name. Codes of
// KelBaxOpenRegistrationDecision; 30 (a record would not read back); then, when approved, 29 for any
// failure to write, and when disapproved the codes of the stages and 29 for a failed commit; 36 (mail
// refused, the decision stands).
kelBaxErrorType KelBaxDecideRegistration(const kelBaxConfigurationOptionsType *configuration,
                                         const char *friendNickname, const char *requesterNickname, bool approved,
                                         std::string (*mailBody)(const std::string &friendName));
