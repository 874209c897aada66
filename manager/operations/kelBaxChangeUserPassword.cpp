#include "kelBaxChangeUserPassword.h"

#include <string>
#include <vector>

#include "kelBaxGetUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreTransaction.h"

kelBaxErrorType KelBaxChangeUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                         const char *administratorNickname, const char *nickname,
                                         const char *currentPassword, const kelBaxSecret *newPassword,
                                         const kelBaxSecret *confirmation) {
  const bool administratorMode = administratorNickname != nullptr && administratorNickname[0] != '\0';
  if (nickname == nullptr || newPassword == nullptr || confirmation == nullptr ||
      (!administratorMode && currentPassword == nullptr))
    return kelBaxNullPointer;

  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;

  kelBaxUserDataType *target = nullptr;
  bool actingUserFound = false;
  for (kelBaxUserDataType &user : users) {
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
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent(users, false, &content); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->usersDataFilename, std::move(content), kelBaxKeepBackup);
      code != kelBaxOk)
    return code;
  return transaction.commit();
}
