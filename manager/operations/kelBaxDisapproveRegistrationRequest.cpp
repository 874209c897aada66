#include "kelBaxDisapproveRegistrationRequest.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "kelBaxDataFiles.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreLock.h"

namespace {

// A data file as it was before this run changed it, so that it can be put back byte for byte.
struct fileSnapshot {
  enum stateType { unknown, absent, present } state = unknown;
  std::string content;
};

fileSnapshot takeSnapshot(const std::string &directory, const std::string &fileName) {
  fileSnapshot snapshot;
  std::string fullName;
  if (KelBaxGetAbsoluteFileName(directory.c_str(), fileName.c_str(), fullName) != kelBaxOk)
    return snapshot;
  bool missing = false;
  if (KelBaxReadWholeFile(fullName, &snapshot.content, &missing) == kelBaxOk)
    snapshot.state = fileSnapshot::present;
  else if (missing)
    snapshot.state = fileSnapshot::absent;
  return snapshot;
}

// Best effort: the caller is already failing with the code that matters. A file found as it was is
// left alone.
void restoreSnapshot(const fileSnapshot &snapshot, const std::string &directory, const std::string &fileName,
                     const char *temporaryPattern) {
  const fileSnapshot now = takeSnapshot(directory, fileName);
  if (now.state == snapshot.state && now.content == snapshot.content)
    return;
  if (snapshot.state == fileSnapshot::present) {
    KelBaxReplaceDataFile(directory, fileName, temporaryPattern, snapshot.content, kelBaxNoBackup);
  } else if (snapshot.state == fileSnapshot::absent) {
    std::string fullName;
    if (KelBaxGetAbsoluteFileName(directory.c_str(), fileName.c_str(), fullName) == kelBaxOk)
      unlink(fullName.c_str());
  }
}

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
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;

  std::size_t requester = users.size();
  std::size_t friendAccount = users.size();
  for (std::size_t index = 0; index < users.size(); ++index) {
    if (users[index].nickname == requesterNickname)
      requester = index;
    if (users[index].nickname == friendNickname)
      friendAccount = index;
  }
  if (friendAccount == users.size())
    return kelBaxFriendNotFound;
  if (requester == users.size())
    return kelBaxUserNotFound;

  // Matching both ids means only the friend the request names can decide it.
  const auto request = std::find_if(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &candidate) {
    return candidate.userId == users[requester].userId && candidate.friendId == users[friendAccount].userId;
  });
  if (request == requests.end())
    return kelBaxRequestNotFound;
  requests.erase(request);

  const std::string requesterAddress = users[requester].email;
  const std::string friendName = users[friendAccount].name;

  // The account goes first, since an account that outlived its request could log in unapproved. When
  // the request cannot go, the account is put back.
  const std::string backupName = configuration->usersDataFilename + ".backup";
  const fileSnapshot usersBefore = takeSnapshot(configuration->dataDirectory, configuration->usersDataFilename);
  const fileSnapshot backupBefore = takeSnapshot(configuration->dataDirectory, backupName);
  users.erase(users.begin() + static_cast<std::ptrdiff_t>(requester));
  if (const kelBaxErrorType code = KelBaxWriteUsersFile(users, configuration); code != kelBaxOk) {
    restoreSnapshot(backupBefore, configuration->dataDirectory, backupName, kelBaxUsersTemporaryFilePattern);
    return code;
  }
  if (KelBaxWriteRequestsFile(requests, configuration) != kelBaxOk) {
    restoreSnapshot(usersBefore, configuration->dataDirectory, configuration->usersDataFilename,
                    kelBaxUsersTemporaryFilePattern);
    restoreSnapshot(backupBefore, configuration->dataDirectory, backupName, kelBaxUsersTemporaryFilePattern);
    return kelBaxCouldNotOpenFile;
  }
  lock.release();

  return KelBaxSendNotificationMail(requesterAddress, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    disapprovalMailBody(friendName));
}
