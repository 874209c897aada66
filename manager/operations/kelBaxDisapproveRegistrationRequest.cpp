#include "kelBaxDisapproveRegistrationRequest.h"

#include <cstddef>
#include <string>
#include <vector>

#include "kelBaxDataFiles.h"
#include "kelBaxFileSnapshot.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRegistrationDecision.h"
#include "kelBaxStoreLock.h"

namespace {

std::string disapprovalMailBody(const std::string &friendName) {
  return KelBaxFormat("Hi.\nSorry, but user %s has not approved your request. \n\nOla.\nDesculpe, mas o usuario %s "
                      "nao aprovou sua solicitacao.\n\nHallo.\nEntschuldigung, der Benutzer %s hat Ihre Anfrage "
                      "nicht genehmigt.",
                      friendName.c_str(), friendName.c_str(), friendName.c_str());
}

} // namespace

kelBaxErrorType KelBaxDisapproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                    const char *friendNickname, const char *requesterNickname) {
  if (friendNickname == nullptr || requesterNickname == nullptr || configuration == nullptr)
    return kelBaxNullPointer;

  kelBaxStoreLock lock;
  if (const kelBaxErrorType code = lock.acquire(configuration); code != kelBaxOk)
    return code;
  kelBaxRegistrationDecision decision;
  if (const kelBaxErrorType code =
          KelBaxReadRegistrationDecision(configuration, friendNickname, requesterNickname, decision);
      code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> &users = decision.users;
  decision.requests.erase(decision.requests.begin() + static_cast<std::ptrdiff_t>(decision.request));

  const std::string requesterAddress = users[decision.requester].email;
  const std::string friendName = users[decision.friendAccount].name;

  // The account goes first, since an account that outlived its request could log in unapproved. When
  // the request cannot go, the account is put back.
  kelBaxFileSnapshot usersBefore;
  usersBefore.take(configuration->dataDirectory, configuration->usersDataFilename, kelBaxUsersTemporaryFilePattern);
  kelBaxFileSnapshot backupBefore;
  backupBefore.take(configuration->dataDirectory, configuration->usersDataFilename + ".backup",
                    kelBaxUsersTemporaryFilePattern);
  users.erase(users.begin() + static_cast<std::ptrdiff_t>(decision.requester));
  if (const kelBaxErrorType code = KelBaxWriteUsersFile(users, configuration); code != kelBaxOk) {
    backupBefore.restore();
    return code;
  }
  if (KelBaxWriteRequestsFile(decision.requests, configuration) != kelBaxOk) {
    usersBefore.restore();
    backupBefore.restore();
    return kelBaxCouldNotOpenFile;
  }
  lock.release();

  return KelBaxSendNotificationMail(requesterAddress, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    disapprovalMailBody(friendName));
}
