/*
 * Sets a new password in one of two modes, chosen by whether an acting user is named. The records
 * of the target and the acting user are picked out of the users file, the checks run on them, and
 * the new encoding is written into the target's record. The file content is then built from those
 * same records, staged and committed in the transaction that was opened before the read.
 */
#include "kelBaxChangeUserPassword.h"

#include <string>
#include <string_view>
#include <vector>

#include "kelBaxGetUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxUsersFileRewrite.h"

kelBaxErrorType KelBaxChangeUserPassword(const kelBaxConfigurationOptionsType *configuration,
                                         const char *administratorNickname, const char *nickname,
                                         const char *currentPassword, const kelBaxSecret *newPassword,
                                         const kelBaxSecret *confirmation) {
  // A null pointer and an empty string both mean own-password mode, and only that mode needs
  // currentPassword.
  const bool administratorMode = administratorNickname != nullptr && administratorNickname[0] != '\0';
  if (nickname == nullptr || newPassword == nullptr || confirmation == nullptr ||
      (!administratorMode && currentPassword == nullptr))
    return kelBaxNullPointer;

  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;
  const std::string_view targetName = nickname;
  const std::string_view actingName = administratorMode ? administratorNickname : "";
  kelBaxUsersFileRewrite users;
  if (const kelBaxErrorType code = users.read(configuration,
                                              [&](std::size_t, const kelBaxUserLineView &user) {
                                                return user.nickname == targetName ||
                                                       (administratorMode && user.nickname == actingName);
                                              });
      code != kelBaxOk)
    return code;

  // Points into a record kept by users, so that a change made through it reaches the content built
  // below; a copy of the record would lose the change.
  kelBaxUserDataType *target = nullptr;
  bool actingUserFound = false;
  for (kelBaxKeptAccount &kept : users.kept()) {
    kelBaxUserDataType &user = kept.record;
    // The target is matched first, so an acting user may name himself.
    if (user.nickname == nickname)
      target = &user;
    // An acting user with another profile is refused at once, even if the target is not found, so
    // the denial comes before the code for a missing user.
    if (administratorMode && user.nickname == administratorNickname) {
      if (user.profile != kelBaxPasswordAdministratorProfile)
        return kelBaxPermissionDenied;
      actingUserFound = true;
    }
    // The scan may stop early only when both are known, since either record can come first in the
    // file.
    if (administratorMode && target != nullptr && actingUserFound)
      break;
  }
  if (target == nullptr || (administratorMode && !actingUserFound))
    return kelBaxUserNotFound;
  // Reached only once the accounts are known: an unknown nickname is reported as such even when
  // the two new passwords differ.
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
  kelBaxStagedContent content;
  if (const kelBaxErrorType code = users.content(false, &content); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->usersDataFilename, std::move(content), kelBaxKeepBackup);
      code != kelBaxOk)
    return code;
  return transaction.commit();
}
