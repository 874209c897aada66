#include "kelBaxChangeUserProfile.h"

#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreTransaction.h"

namespace {

constexpr std::uint64_t administratorProfile = 1;
constexpr std::uint64_t awaitingApprovalProfile = 4;

} // namespace

kelBaxErrorType KelBaxChangeUserProfile(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname, std::uint64_t profile) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = KelBaxOpenMaintenance(configuration, callerNickname, nickname, parties);
      code != kelBaxOk)
    return code;
  const kelBaxUserDataType &caller = *parties.caller;
  kelBaxUserDataType &target = *parties.target;
  if (target.userId == kelBaxAdministratorUserId || !KelBaxHasRightsOver(caller, target))
    return kelBaxPermissionDenied;
  if (profile < caller.profile || profile == administratorProfile || profile == awaitingApprovalProfile)
    return kelBaxInvalidProfile;
  target.profile = profile;
  return KelBaxCommitUsersFile(parties, *configuration);
}
