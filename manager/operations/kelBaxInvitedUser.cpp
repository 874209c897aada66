/*
 * Prepares the user record for answering an invitation. The typed temporary password is checked
 * for form alone, the account is looked up by nickname and copied into a fresh record, and a newly
 * chosen password is encoded into that record. Nothing here changes the account itself; a nickname
 * without an account does go through the failed-login count.
 */
#include "kelBaxInvitedUser.h"

#include <memory>

#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxCheckTemporaryPassword(const kelBaxSecret *temporaryPassword) {
  // A null pointer counts as an invalid password here, not as kelBaxNullPointer.
  if (temporaryPassword == nullptr || KelBaxCheckStringField(temporaryPassword->c_str(), kelBaxPasswordCharacters, 6,
                                                             kelBaxMaximumTemporaryPasswordLength) != kelBaxOk)
    return kelBaxInvalidPassword;
  return kelBaxOk;
}

kelBaxErrorType KelBaxGetInvitedUser(const kelBaxConfigurationOptionsType *configuration, const std::string &nickname,
                                     kelBaxUserDataType *invitedUser) {
  if (configuration == nullptr || invitedUser == nullptr)
    return kelBaxNullPointer;
  kelBaxUserDataType user;
  bool present = false;
  {
    // The inner scope closes the snapshot before KelBaxAnswerUncheckedLogin opens a login change
    // of its own and waits.
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    if (const kelBaxErrorType result = KelBaxOpenSnapshot(*configuration, &snapshot); result != kelBaxOk)
      return result;
    if (const kelBaxErrorType result = snapshot->userByNickname(nickname, &user, &present); result != kelBaxOk)
      return result;
  }
  // No account of the nickname costs the same wait as a wrong temporary password for one.
  if (nickname.empty() || !present)
    return KelBaxAnswerUncheckedLogin(configuration, nickname, kelBaxInvitationNotFound);
  // Only the fields set below leave the store's record, so its password encoding is not handed
  // out. The confirmations repeat the stored values, as nobody typed them.
  kelBaxUserDataType found;
  found.userId = user.userId;
  found.nickname = user.nickname;
  found.name = user.name;
  found.nameConfirmation = user.name;
  found.email = user.email;
  found.emailConfirmation = user.email;
  *invitedUser = found;
  return kelBaxOk;
}

kelBaxErrorType KelBaxSetInvitedUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                             const kelBaxSecret *newPassword, const kelBaxSecret *confirmation,
                                             kelBaxUserDataType *invitedUser) {
  if (configuration == nullptr || newPassword == nullptr || confirmation == nullptr || invitedUser == nullptr)
    return kelBaxNullPointer;
  if (!(*newPassword == *confirmation))
    return kelBaxPasswordsDontMatch;
  std::string encoded;
  if (const kelBaxErrorType result =
          KelBaxEncodePasswordWithSpecificAlgorithm(newPassword, configuration->defaultEncodingAlgorithm, &encoded);
      result != kelBaxOk)
    return result;
  // One encoding goes into both fields, so they are equal without encoding the confirmation as
  // well.
  invitedUser->password = encoded;
  invitedUser->passwordConfirmation = encoded;
  return kelBaxOk;
}
