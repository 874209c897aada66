#include "kelBaxAcceptInvite.h"

#include <string>

#include "kelBaxAuthentication.h"
#include "kelBaxFindInvitation.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

namespace {

constexpr const char welcomeText[] = "Hello, %s\n\n Welcome to our system! Your registration is complete.\n\n"
                                     "Ola, %s\n\n Seu cadastro esta completo.\n\n"
                                     "Hallo, %s\n\nIhre Registrierung ist abgeschlossen.";

// The invited account gets its password, staged in change.
kelBaxErrorType completeAccount(const kelBaxUserDataType &invitedUser, kelBaxStoreChange &change) {
  if (KelBaxValidateUserInformation(&invitedUser) != kelBaxOk)
    return kelBaxInvalidUserData;
  // The encoding is stored as a field of the account's record.
  if (invitedUser.password.find_first_of(":\n\r") != std::string::npos)
    return kelBaxInvalidUserData;

  kelBaxUserDataType account;
  bool found = false;
  if (const kelBaxErrorType code = change.userById(invitedUser.userId, &account, &found); code != kelBaxOk)
    return code;
  // Only an account that has never had a password can be completed: an invitation left behind for
  // an id that a later account took must not hand that account over.
  if (!found || !account.password.empty())
    return kelBaxInvitationNotFound;
  account.password = invitedUser.password;
  return change.updateUser(account);
}

} // namespace

kelBaxErrorType KelBaxAcceptInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser,
                                   const std::function<kelBaxErrorType(kelBaxUserDataType &)> &choosePassword) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxAnswerInvitation(
      configuration, temporaryPassword, invitedUser, true,
      [&](kelBaxStoreChange &change) {
        if (!choosePassword)
          return completeAccount(*invitedUser, change);
        kelBaxUserDataType account = *invitedUser;
        if (const kelBaxErrorType code = choosePassword(account); code != kelBaxOk)
          return code;
        return completeAccount(account, change);
      },
      KelBaxFormat(welcomeText, nickname, nickname, nickname));
}
