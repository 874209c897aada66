// What a friend's decision on a registration request, approval or disapproval, works on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"

struct kelBaxRegistrationDecision {
  kelBaxStoreSession<kelBaxStoreChange> change;
  // Every request, in store order, and the accounts of both nicknames.
  std::vector<kelBaxRequestDataType> requests;
  kelBaxUserDataType requester;
  kelBaxUserDataType friendAccount;
  // Index into requests of the first request naming both accounts by id.
  std::size_t request = 0;
};

// Opens decision's change of the store, since the decision changes it, reads the requests, then
// finds the friend and the requester by nickname (the first account of each) and the request that
// names both: matching both ids means only the friend the request names can decide it. Codes in
// order: 1; those of the change's open, of its requests and of its lookups; 56 (no friend); 41 (no
// requester); 55 (no such request).
kelBaxErrorType KelBaxOpenRegistrationDecision(const kelBaxConfigurationOptionsType *configuration,
                                               const char *friendNickname, const char *requesterNickname,
                                               kelBaxRegistrationDecision &decision);

// The decision itself: the request goes, and, when disapproved, the requester's account with it, in
// one commit; then the requester is mailed mailBody of the friend's name. Codes of
// KelBaxOpenRegistrationDecision; 30 (a record would not read back); then, when approved, 29 for any
// failure to write, and when disapproved the codes of the stages and 29 for a failed commit (a
// store's own codes stay theirs); 36 (mail refused, the decision stands).
kelBaxErrorType KelBaxDecideRegistration(const kelBaxConfigurationOptionsType *configuration,
                                         const char *friendNickname, const char *requesterNickname, bool approved,
                                         std::string (*mailBody)(const std::string &friendName));
