#include "kelBaxChangeUserPassword.h"

#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxPasswords.h"
#include "kelBaxStore.h"

namespace {

// The accounts of either nickname, in store order: the rule below is judged over all of them.
class namedAccounts final : public kelBaxUserVisitor {
public:
  namedAccounts(std::string_view target, std::string_view acting) : target_(target), acting_(acting) {}
  bool KelBaxWants(const kelBaxUserLineView &account) override {
    return account.nickname == target_ || (!acting_.empty() && account.nickname == acting_);
  }
  void KelBaxBegin() override { accounts.clear(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    KelBaxCopyUserLineView(account, &accounts.emplace_back());
  }
  std::vector<kelBaxUserDataType> accounts;

private:
  std::string_view target_;
  std::string_view acting_;
};

} // namespace

kelBaxErrorType KelBaxChangeUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                         const char *administratorNickname, const char *nickname,
                                         const char *currentPassword, const kelBaxSecret *newPassword,
                                         const kelBaxSecret *confirmation) {
  const bool administratorMode = administratorNickname != nullptr && administratorNickname[0] != '\0';
  if (nickname == nullptr || newPassword == nullptr || confirmation == nullptr ||
      (!administratorMode && currentPassword == nullptr))
    return kelBaxNullPointer;
  if (configuration == nullptr)
    return kelBaxNullPointer;

  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change); code != kelBaxOk)
    return code;
  // Every account of both nicknames, so that a nickname held twice (a hand-edited users file; a
  // store that keeps nicknames unique has one of each) follows the rule of the scan: the last
  // target met wins, and each acting record met before both are found is judged.
  namedAccounts named(nickname, administratorMode ? administratorNickname : "");
  if (const kelBaxErrorType code =
          change->visitUsersNamed(nickname, administratorMode ? administratorNickname : "", named);
      code != kelBaxOk)
    return code;

  kelBaxUserDataType *target = nullptr;
  bool actingUserFound = false;
  for (kelBaxUserDataType &user : named.accounts) {
    // The target is matched first, so an acting user may name himself.
    if (user.nickname == nickname)
      target = &user;
    if (administratorMode && user.nickname == administratorNickname) {
      if (user.profile != kelBaxPasswordAdministratorProfile)
        return kelBaxPermissionDenied;
      actingUserFound = true;
    }
    if (administratorMode && target != nullptr && actingUserFound)
      break;
  }
  if (target == nullptr || (administratorMode && !actingUserFound))
    return kelBaxUserNotFound;
  if (!(*newPassword == *confirmation))
    return kelBaxPasswordsDontMatch;
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(newPassword, configuration->defaultEncodingAlgorithm, &encoding);
      code != kelBaxOk)
    return code;
  // Judged after the encoding, so that a bad new password is reported first.
  if (!administratorMode && target->password != currentPassword)
    return kelBaxIncorrectPassword;

  target->password = encoding;
  if (const kelBaxErrorType code = change->updateUser(*target); code != kelBaxOk)
    return code;
  return change->commit();
}
