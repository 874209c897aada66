#include "kelBaxRegistrationDecision.h"

#include <algorithm>

kelBaxErrorType KelBaxReadRegistrationDecision(const kelBaxConfigurationOptionsType *configuration,
                                               const char *friendNickname, const char *requesterNickname,
                                               kelBaxRegistrationDecision &decision) {
  if (const kelBaxErrorType code = KelBaxGetRequestList(&decision.requests, configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxGetUsers(&decision.users, configuration); code != kelBaxOk)
    return code;

  const std::vector<kelBaxUserDataType> &users = decision.users;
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

  const std::vector<kelBaxRequestDataType> &requests = decision.requests;
  const auto request = std::find_if(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &candidate) {
    return candidate.userId == users[requester].userId && candidate.friendId == users[friendAccount].userId;
  });
  if (request == requests.end())
    return kelBaxRequestNotFound;
  decision.requester = requester;
  decision.friendAccount = friendAccount;
  decision.request = static_cast<std::size_t>(request - requests.begin());
  return kelBaxOk;
}
