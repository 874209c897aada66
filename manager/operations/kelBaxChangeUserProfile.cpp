/*
 * Gives an account another profile number. The caller's standing is judged before the requested
 * number, and the target's record is altered after both have passed.
 */
#include "kelBaxChangeUserProfile.h"

#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxProfiles.h"

kelBaxErrorType KelBaxChangeUserProfile(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname, std::uint64_t profile) {
  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  if (parties.target().userId == kelBaxAdministratorUserId || !parties.callerHasRights())
    return kelBaxPermissionDenied;
  // Smaller numbers carry more rights: a caller of profile 3 may hand out 3 or 5, but not 2.
  if (profile < parties.caller().profile || profile == kelBaxAdministratorProfile || profile == kelBaxRequestingProfile)
    return kelBaxInvalidProfile;
  parties.target().profile = profile;
  return parties.commitTarget();
}
