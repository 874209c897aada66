/*
 * Gives an account another profile number, where a smaller number means more rights. One check
 * asks whether the caller may touch the account, the next whether he may hand out this number.
 */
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
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  if (parties.target().userId == kelBaxAdministratorUserId || !parties.callerHasRights())
    return kelBaxPermissionDenied;
  // For a caller with profile 2, the values 0, 1 and 4 are refused while 2 and 3 pass. The
  // separate test for 1 matters for a caller who holds 1 himself, whom the first comparison would
  // let through.
  if (profile < parties.caller().profile || profile == administratorProfile || profile == awaitingApprovalProfile)
    return kelBaxInvalidProfile;
  parties.target().profile = profile;
  return KelBaxCommitUsersFile(parties, *configuration);
}
