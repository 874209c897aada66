// Each data file staged in the store transaction from what an operation holds of it: the one place
// that knows each file's line ending rule and whether it keeps a backup.
#pragma once

#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxErrors.h"
#include "kelBaxInvitations.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"

// The users file as users now has it, every line but the last followed by "\n", keeping a backup.
// 30 when a changed record would not read back as itself; the codes of the stage.
kelBaxErrorType KelBaxStageUsersFile(kelBaxStoreTransaction &transaction, const kelBaxUsersFileRewrite &users,
                                     const kelBaxConfigurationOptionsType &configuration);

// The invitations file: every line followed by "\n", no backup. The codes of the format and the stage.
kelBaxErrorType KelBaxStageInvitations(kelBaxStoreTransaction &transaction,
                                       const kelBaxConfigurationOptionsType &configuration,
                                       const std::vector<kelBaxInvitationDataType> &invitations);

// The registration requests file, no backup. The codes of the format and the stage.
kelBaxErrorType KelBaxStageRequests(kelBaxStoreTransaction &transaction,
                                    const kelBaxConfigurationOptionsType &configuration,
                                    const std::vector<kelBaxRequestDataType> &requests);

// The pending e-mail changes file, no backup. The codes of the format and the stage.
kelBaxErrorType KelBaxStageEmailChanges(kelBaxStoreTransaction &transaction,
                                        const std::vector<kelBaxEmailChangeDataType> &changes);

// The locked-users file, no backup. The codes of the stage.
kelBaxErrorType KelBaxStageLockedUsers(kelBaxStoreTransaction &transaction,
                                       const kelBaxConfigurationOptionsType &configuration,
                                       const std::vector<kelBaxLockedUserDataType> &locked);
