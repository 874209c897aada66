#include "kelBaxAccountMaintenance.h"

#include <algorithm>
#include <string_view>

#include "kelBaxFunctions.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxSecret.h"
#include "kelBaxTextFormat.h"

bool KelBaxHasRightsOver(const kelBaxUserDataType &caller, const kelBaxUserDataType &account) {
  return caller.profile < account.profile;
}

kelBaxErrorType kelBaxMaintenanceParties::open(const kelBaxConfigurationOptionsType *configuration,
                                               const char *callerNickname, const char *nickname,
                                               const kelBaxUsersFileRewrite::keepType &alsoKeep) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  return read(configuration, callerNickname, nickname, alsoKeep);
}

kelBaxErrorType kelBaxMaintenanceParties::read(const kelBaxConfigurationOptionsType *configuration,
                                               const char *callerNickname, const char *nickname,
                                               const kelBaxUsersFileRewrite::keepType &alsoKeep) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  const std::string_view callerName = callerNickname;
  const std::string_view targetName = nickname;
  if (const kelBaxErrorType code = users.read(configuration,
                                              [&](std::size_t index, const kelBaxUserLineView &account) {
                                                // alsoKeep sees every account, the two parties too.
                                                const bool wanted = alsoKeep && alsoKeep(index, account);
                                                return wanted || account.nickname == callerName ||
                                                       account.nickname == targetName;
                                              });
      code != kelBaxOk)
    return code;
  kelBaxKeptAccount *const target = users.find(targetName);
  kelBaxKeptAccount *const caller = users.find(callerName);
  if (target == nullptr || caller == nullptr)
    return kelBaxUserNotFound;
  target_ = &target->record;
  caller_ = &caller->record;
  return kelBaxOk;
}

bool kelBaxMaintenanceParties::callerHasRights() const noexcept { return KelBaxHasRightsOver(*caller_, *target_); }

kelBaxErrorType kelBaxStoreParties::open(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change_); code != kelBaxOk)
    return code;
  bool found = false;
  if (const kelBaxErrorType code = change_->userByNickname(callerNickname, &caller_, &found); code != kelBaxOk)
    return code;
  if (!found)
    return kelBaxUserNotFound;
  ownAccount_ = std::string_view(callerNickname) == nickname;
  if (ownAccount_) {
    target_ = caller_;
    return kelBaxOk;
  }
  if (const kelBaxErrorType code = change_->userByNickname(nickname, &target_, &found); code != kelBaxOk)
    return code;
  return found ? kelBaxOk : kelBaxUserNotFound;
}

kelBaxErrorType kelBaxStoreParties::commitTarget() {
  if (const kelBaxErrorType code = change_->updateUser(target_); code != kelBaxOk)
    return code;
  return change_->commit();
}

void kelBaxStoreParties::close() noexcept {
  if (change_.opened)
    change_->close();
}

kelBaxErrorType KelBaxStoreCommitAnswer(kelBaxErrorType code) {
  if (code == kelBaxUserFileCorrupted || code >= kelBaxDatabaseLibraryMissing)
    return code;
  return kelBaxCouldNotOpenFile;
}

kelBaxErrorType KelBaxCommitLockedUsers(kelBaxStoreTransaction &transaction,
                                        const kelBaxConfigurationOptionsType &configuration,
                                        const std::vector<kelBaxLockedUserDataType> &locked) {
  if (const kelBaxErrorType code = KelBaxStageLockedUsers(transaction, configuration, locked); code != kelBaxOk)
    return code;
  return transaction.commit();
}

kelBaxErrorType KelBaxCommitUsersFile(kelBaxMaintenanceParties &parties,
                                      const kelBaxConfigurationOptionsType &configuration) {
  if (const kelBaxErrorType code = KelBaxStageUsersFile(parties.transaction, parties.users, configuration);
      code != kelBaxOk)
    return code;
  return parties.transaction.commit();
}

kelBaxErrorType KelBaxStageWithoutMaintenanceLeftovers(kelBaxStoreTransaction &transaction,
                                                       const kelBaxConfigurationOptionsType &configuration,
                                                       std::uint64_t userId) {
  return KelBaxStageWithoutMaintenanceLeftovers(transaction, configuration, std::set<std::uint64_t>{userId});
}

kelBaxErrorType KelBaxStageWithoutMaintenanceLeftovers(kelBaxStoreTransaction &transaction,
                                                       const kelBaxConfigurationOptionsType &configuration,
                                                       const std::set<std::uint64_t> &userIds) {
  const auto givenOut = [&userIds](const auto &record) { return userIds.contains(record.userId); };
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(locked, givenOut) > 0)
    if (const kelBaxErrorType code = KelBaxStageLockedUsers(transaction, configuration, locked); code != kelBaxOk)
      return code;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = KelBaxGetEmailChanges(&changes, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(changes, givenOut) == 0)
    return kelBaxOk;
  return KelBaxStageEmailChanges(transaction, changes);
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
  return KelBaxSendNotificationMail(configuration, recipient, KelBaxFormat("%s", configuration.projectName.c_str()),
                                    body.text());
}
