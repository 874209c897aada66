#include "kelBaxRegistrationDecision.h"

#include <algorithm>

kelBaxErrorType KelBaxOpenRegistrationDecision(const kelBaxConfigurationOptionsType *configuration,
                                               const char *friendNickname, const char *requesterNickname,
                                               kelBaxRegistrationDecision &decision) {
  if (friendNickname == nullptr || requesterNickname == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = decision.transaction.open(configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxGetRequestList(&decision.requests, configuration); code != kelBaxOk)
    return code;
  const std::string_view requesterName = requesterNickname;
  const std::string_view friendName = friendNickname;
  if (const kelBaxErrorType code = decision.users.read(configuration,
                                                       [&](std::size_t, const kelBaxUserLineView &account) {
                                                         return account.nickname == requesterName ||
                                                                account.nickname == friendName;
                                                       });
      code != kelBaxOk)
    return code;

  const std::vector<kelBaxKeptAccount> &users = decision.users.kept();
  std::size_t requester = users.size();
  std::size_t friendAccount = users.size();
  for (std::size_t index = 0; index < users.size(); ++index) {
    if (users[index].record.nickname == requesterName)
      requester = index;
    if (users[index].record.nickname == friendName)
      friendAccount = index;
  }
  if (friendAccount == users.size())
    return kelBaxFriendNotFound;
  if (requester == users.size())
    return kelBaxUserNotFound;

  const std::vector<kelBaxRequestDataType> &requests = decision.requests;
  const auto request = std::find_if(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &candidate) {
    return candidate.userId == users[requester].record.userId &&
           candidate.friendId == users[friendAccount].record.userId;
  });
  if (request == requests.end())
    return kelBaxRequestNotFound;
  decision.requester = requester;
  decision.friendAccount = friendAccount;
  decision.request = static_cast<std::size_t>(request - requests.begin());
  return kelBaxOk;
}
