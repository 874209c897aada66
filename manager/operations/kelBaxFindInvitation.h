// The invitation an invited person answers, whether accepting or rejecting it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"

// Reads every invitation of the store into invitations and copies the first one filed for userId,
// in store order, into invitation. Codes of the store's invitations; 47 (none for the id).
kelBaxErrorType KelBaxFindInvitation(kelBaxStoreReading &store, std::uint64_t userId,
                                     std::vector<kelBaxInvitationDataType> &invitations,
                                     kelBaxInvitationDataType &invitation);

// What accepting and rejecting share. With a change of the store open: the source's failures
// counted (73 when at the limit: nothing is checked, kelBaxLoginThrottle.h), the invitation of
// invitedUser's id found (codes of KelBaxFindInvitation), the temporary password checked against it
// (42) and wiped, when accepting the invitation's expiry judged (48), and the invited nickname named
// as the actor of the audit records. Then change stages the account in the store's change (its
// codes), every invitation of the id goes in the same commit (29 when the commit fails, a store's
// own codes staying theirs), and mailBody goes to the invited address (36 when refused). A 47 or 42
// so far proves nothing about the temporary password: it is counted against the source in the same
// change (its codes replace them when that fails) and answered as a failed login once the store is
// released; a 73 is answered after the same wait.
kelBaxErrorType KelBaxAnswerInvitation(const kelBaxConfigurationOptionsType *configuration,
                                       kelBaxSecret *temporaryPassword, const kelBaxUserDataType *invitedUser,
                                       bool accepting,
                                       const std::function<kelBaxErrorType(kelBaxStoreChange &)> &change,
                                       const std::string &mailBody);
