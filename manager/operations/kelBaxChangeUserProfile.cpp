#include "kelBaxChangeUserProfile.h"

#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreTransaction.h"

namespace {

constexpr std::uint64_t administratorProfile = 1;
constexpr std::uint64_t awaitingApprovalProfile = 4;

} // namespace

kelBaxErrorType KelBaxChangeUserProfile(const kelBaxConfigurationOptionsType *configuration,
                                        const char *callerNickname, const char *nickname, std::uint64_t profile) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  kelBaxUserDataType *caller = nullptr;
  kelBaxUserDataType *target = nullptr;
  if (const kelBaxErrorType code = KelBaxFindParties(users, callerNickname, nickname, &caller, &target);
      code != kelBaxOk)
    return code;
  if (target->userId == kelBaxAdministratorUserId || !KelBaxHasRightsOver(*caller, *target))
    return kelBaxPermissionDenied;
  if (profile < caller->profile || profile == administratorProfile || profile == awaitingApprovalProfile)
    return kelBaxInvalidProfile;
  target->profile = profile;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, users, *configuration); code != kelBaxOk)
    return code;
  return transaction.commit();
}
