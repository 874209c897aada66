#include "kelBaxAcceptInvite.h"

#include <string>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAuthentication.h"
#include "kelBaxFindInvitation.h"
#include "kelBaxFunctions.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

constexpr const char welcomeText[] = "Hello, %s\n\n Welcome to our system! Your registration is complete.\n\n"
                                     "Ola, %s\n\n Seu cadastro esta completo.\n\n"
                                     "Hallo, %s\n\nIhre Registrierung ist abgeschlossen.";

// The invited account gets its password, staged in transaction.
kelBaxErrorType completeAccount(const kelBaxConfigurationOptionsType &configuration,
                                const kelBaxUserDataType &invitedUser, kelBaxStoreTransaction &transaction,
                                kelBaxUsersFileRewrite &users) {
  if (KelBaxValidateUserInformation(&invitedUser) != kelBaxOk)
    return kelBaxInvalidUserData;
  // The encoding is stored as a field of the users file.
  if (invitedUser.password.find_first_of(":\n\r") != std::string::npos)
    return kelBaxInvalidUserData;

  const std::uint64_t userId = invitedUser.userId;
  if (const kelBaxErrorType code = users.read(
          &configuration, [userId](std::size_t, const kelBaxUserLineView &user) { return user.userId == userId; });
      code != kelBaxOk)
    return code;
  // Only an account that has never had a password can be completed: an invitation left behind for
  // an id that a later account took must not hand that account over.
  if (users.kept().empty() || !users.kept().front().record.password.empty())
    return kelBaxInvitationNotFound;
  users.kept().front().record.password = invitedUser.password;
  return KelBaxStageUsersFile(transaction, users, configuration);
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
      [&](kelBaxStoreTransaction &transaction, kelBaxUsersFileRewrite &users) {
        if (!choosePassword)
          return completeAccount(*configuration, *invitedUser, transaction, users);
        kelBaxUserDataType account = *invitedUser;
        if (const kelBaxErrorType code = choosePassword(account); code != kelBaxOk)
          return code;
        return completeAccount(*configuration, account, transaction, users);
      },
      KelBaxFormat(welcomeText, nickname, nickname, nickname));
}
