// The invitation an invited person answers, whether accepting or rejecting it.
#pragma once

#include <cstdint>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxInvitations.h"

// Reads the whole invitations file into invitations and copies the first invitation filed for
// userId, in file order, into invitation. Codes of KelBaxGetInvitationList; 47 (none for the id).
// The caller has the store transaction open, since it rewrites the file afterwards.
kelBaxErrorType KelBaxFindInvitation(const kelBaxConfigurationOptionsType *configuration, std::uint64_t userId,
                                     std::vector<kelBaxInvitationDataType> &invitations,
                                     kelBaxInvitationDataType &invitation);
