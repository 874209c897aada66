#include "kelBaxInvitedUser.h"

#include <vector>

#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxUsersFileRewrite.h"

kelBaxErrorType KelBaxCheckTemporaryPassword(const kelBaxSecret *temporaryPassword) {
  if (temporaryPassword == nullptr || KelBaxCheckStringField(temporaryPassword->c_str(), kelBaxPasswordCharacters, 6,
                                                             kelBaxMaximumTemporaryPasswordLength) != kelBaxOk)
    return kelBaxInvalidPassword;
  return kelBaxOk;
}

kelBaxErrorType KelBaxGetInvitedUser(const kelBaxConfigurationOptionsType *configuration, const std::string &nickname,
                                     kelBaxUserDataType *invitedUser) {
  if (configuration == nullptr || invitedUser == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxUserDataType> users;
  {
    const kelBaxStoreReadLock readLock(configuration);
    if (readLock.code() != kelBaxOk)
      return readLock.code();
    if (const kelBaxErrorType result = KelBaxGetUsersWhere(
            configuration, [&](std::size_t, const kelBaxUserLineView &user) { return user.nickname == nickname; },
            &users);
        result != kelBaxOk)
      return result;
  }
  // No account of the nickname costs the same wait as a wrong temporary password for one.
  if (nickname.empty())
    return KelBaxAnswerUncheckedLogin(configuration, nickname, kelBaxInvitationNotFound);
  for (const kelBaxUserDataType &user : users)
    if (user.nickname == nickname) {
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
  return KelBaxAnswerUncheckedLogin(configuration, nickname, kelBaxInvitationNotFound);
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
  invitedUser->password = encoded;
  invitedUser->passwordConfirmation = encoded;
  return kelBaxOk;
}
