#include "kelBaxApproveRegistrationRequest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kelBaxDataFiles.h"
#include "kelBaxGetUsers.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreLock.h"

namespace {

std::string approvalMailBody(const std::string &friendName) {
  return KelBaxFormat("Hi,\nuser %s has approved your request. Welcome to the system!.\n\nOla,\no usuario %s aprovou "
                      "sua solicitacao. Bem-vindo ao sistema!\n\nHallo,\nBenutzer %s hat Ihre Anfrage genehmigt. "
                      "Willkommen im System!",
                      friendName.c_str(), friendName.c_str(), friendName.c_str());
}

} // namespace

kelBaxErrorType KelBaxApproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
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

  const kelBaxUserDataType *requester = nullptr;
  const kelBaxUserDataType *friendAccount = nullptr;
  for (const kelBaxUserDataType &account : users) {
    if (account.nickname == requesterNickname)
      requester = &account;
    if (account.nickname == friendNickname)
      friendAccount = &account;
  }
  if (friendAccount == nullptr)
    return kelBaxFriendNotFound;
  if (requester == nullptr)
    return kelBaxUserNotFound;

  // Matching both ids means only the friend the request names can decide it.
  const auto request = std::find_if(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &candidate) {
    return candidate.userId == requester->userId && candidate.friendId == friendAccount->userId;
  });
  if (request == requests.end())
    return kelBaxRequestNotFound;
  requests.erase(request);
  if (KelBaxWriteRequestsFile(requests, configuration) != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  lock.release();

  return KelBaxSendNotificationMail(requester->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    approvalMailBody(friendAccount->name));
}
