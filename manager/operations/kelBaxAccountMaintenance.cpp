#include "kelBaxAccountMaintenance.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "kelBaxEmailChanges.h"
#include "kelBaxFunctions.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

namespace {

kelBaxMaintenanceClockType maintenanceClock = nullptr;

kelBaxUserDataType *findAccount(std::vector<kelBaxUserDataType> &users, const char *nickname) {
  for (kelBaxUserDataType &user : users)
    if (user.nickname == nickname)
      return &user;
  return nullptr;
}

} // namespace

bool KelBaxHasRightsOver(const kelBaxUserDataType &caller, const kelBaxUserDataType &account) {
  return caller.profile < account.profile;
}

kelBaxErrorType KelBaxFindParties(std::vector<kelBaxUserDataType> &users, const char *callerNickname,
                                  const char *nickname, kelBaxUserDataType **caller, kelBaxUserDataType **target) {
  if (callerNickname == nullptr || nickname == nullptr || caller == nullptr || target == nullptr)
    return kelBaxNullPointer;
  *target = findAccount(users, nickname);
  *caller = findAccount(users, callerNickname);
  if (*target == nullptr || *caller == nullptr)
    return kelBaxUserNotFound;
  return kelBaxOk;
}

kelBaxErrorType KelBaxOpenMaintenance(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                      const char *nickname, kelBaxMaintenanceParties &parties) {
  if (const kelBaxErrorType code = parties.transaction.open(configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxGetUsers(&parties.users, configuration); code != kelBaxOk)
    return code;
  return KelBaxFindParties(parties.users, callerNickname, nickname, &parties.caller, &parties.target);
}

kelBaxErrorType KelBaxCommitLockedUsers(kelBaxStoreTransaction &transaction,
                                        const kelBaxConfigurationOptionsType &configuration,
                                        const std::vector<kelBaxLockedUserDataType> &locked) {
  if (const kelBaxErrorType code =
          transaction.stage(configuration.lockedUsersDataFilename, KelBaxFormatLockedUsersFile(locked), kelBaxNoBackup);
      code != kelBaxOk)
    return code;
  return transaction.commit();
}

kelBaxErrorType KelBaxStageUsersFile(kelBaxStoreTransaction &transaction, const std::vector<kelBaxUserDataType> &list,
                                     const kelBaxConfigurationOptionsType &configuration) {
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent(list, false, &content); code != kelBaxOk)
    return code;
  return transaction.stage(configuration.usersDataFilename, std::move(content), kelBaxKeepBackup);
}

kelBaxErrorType KelBaxStageWithoutMaintenanceLeftovers(kelBaxStoreTransaction &transaction,
                                                       const kelBaxConfigurationOptionsType &configuration,
                                                       std::uint64_t userId) {
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(locked, [userId](const kelBaxLockedUserDataType &lock) { return lock.userId == userId; }) > 0)
    if (const kelBaxErrorType code = transaction.stage(configuration.lockedUsersDataFilename,
                                                       KelBaxFormatLockedUsersFile(locked), kelBaxNoBackup);
        code != kelBaxOk)
      return code;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = KelBaxGetEmailChanges(&changes, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(changes, [userId](const kelBaxEmailChangeDataType &change) { return change.userId == userId; }) ==
      0)
    return kelBaxOk;
  std::string content;
  if (const kelBaxErrorType code = KelBaxFormatEmailChangesFile(changes, &content); code != kelBaxOk)
    return code;
  return transaction.stage(kelBaxEmailChangesDataFilename, std::move(content), kelBaxNoBackup);
}

void KelBaxSetMaintenanceClock(kelBaxMaintenanceClockType clock) { maintenanceClock = clock; }

std::uint64_t KelBaxGetMaintenanceTime() {
  if (maintenanceClock != nullptr)
    return maintenanceClock();
  return static_cast<std::uint64_t>(std::time(nullptr));
}

kelBaxErrorType KelBaxSendMaintenanceMail(const kelBaxConfigurationOptionsType &configuration,
                                          const std::string &recipient, const std::string &english,
                                          const std::string &portuguese) {
  // A reset's body carries a temporary password: reserved whole, so that no reallocation leaves a
  // copy behind, and wiped once sent.
  constexpr std::string_view englishGreeting = "Hello,\n";
  constexpr std::string_view portugueseGreeting = "\n\nOla,\n";
  kelBaxWipedText body(englishGreeting.size() + english.size() + portugueseGreeting.size() + portuguese.size() + 1);
  body.append(englishGreeting).append(english).append(portugueseGreeting).append(portuguese).append("\n");
  return KelBaxSendNotificationMail(recipient, KelBaxFormat("%s", configuration.projectName.c_str()), body.text());
}
