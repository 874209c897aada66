// Every pending registration request with the friend it names, for a page that shows who must
// answer which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

struct kelBaxPendingRegistrationType {
  // The requester's account, without its password encoding.
  kelBaxUserDataType requester;
  // The friend's nickname; empty when the friend's account has gone.
  std::string friendNickname;
  std::uint64_t expirationTime = 0;
};

// The requests in the requesters' store order (a request whose requester has gone is left out).
// Read only, as KelBaxGetPendingRegistrationRequests, with the same codes in the same order: 1;
// those of the store's snapshot and its requests; 54; those of its accounts; 52. result is set only on success.
kelBaxErrorType KelBaxGetPendingRegistrationFriends(const kelBaxConfigurationOptionsType *configuration,
                                                    std::vector<kelBaxPendingRegistrationType> &result);
