#include "kelBaxResetUserPassword.h"

#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAddUser.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreTransaction.h"

namespace {

// One paragraph around the temporary password, reserved whole and wiped when it goes away.
class paragraphWithSecret {
public:
  paragraphWithSecret(std::string_view before, const kelBaxSecret &secret, std::string_view after) {
    text_.reserve(before.size() + secret.size() + after.size());
    text_.append(before).append(secret.view()).append(after);
  }
  paragraphWithSecret(const paragraphWithSecret &) = delete;
  paragraphWithSecret &operator=(const paragraphWithSecret &) = delete;
  ~paragraphWithSecret() { KelBaxWipeMemory(text_.data(), text_.size()); }
  const std::string &text() const { return text_; }

private:
  std::string text_;
};

} // namespace

kelBaxErrorType KelBaxResetUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                        const char *callerNickname, const char *nickname) {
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
  if (!KelBaxHasRightsOver(*caller, *target) && caller->profile != kelBaxPasswordAdministratorProfile)
    return kelBaxPermissionDenied;

  kelBaxSecret temporaryPassword;
  if (const kelBaxErrorType code =
          KelBaxCreateRandomString(kelBaxPasswordCharacters, kelBaxTemporaryPasswordLength, &temporaryPassword);
      code != kelBaxOk)
    return code;
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&temporaryPassword, kelBaxSha512, &encoding);
      code != kelBaxOk)
    return code;
  target->password = encoding;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, users, *configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return code;
  transaction.close();

  const std::string &account = target->nickname;
  const paragraphWithSecret english(
      "The password of your account " + account + " has been reset.\nYour temporary password is ", temporaryPassword,
      ".\nLog in with it and choose a new password at once with kelBax -p.");
  const paragraphWithSecret portuguese(
      "A senha da sua conta " + account + " foi redefinida.\nSua senha temporaria e ", temporaryPassword,
      ".\nEntre com ela e escolha uma nova senha imediatamente com kelBax -p.");
  temporaryPassword.clear();
  return KelBaxSendMaintenanceMail(*configuration, target->email, english.text(), portuguese.text());
}
