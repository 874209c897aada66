#include "kelBaxRegistrationDecision.h"

#include <algorithm>

#include "kelBaxNotificationMail.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxTextFormat.h"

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

kelBaxErrorType KelBaxDecideRegistration(const kelBaxConfigurationOptionsType *configuration,
                                         const char *friendNickname, const char *requesterNickname, bool approved,
                                         std::string (*mailBody)(const std::string &friendName)) {
  kelBaxRegistrationDecision decision;
  if (const kelBaxErrorType code =
          KelBaxOpenRegistrationDecision(configuration, friendNickname, requesterNickname, decision);
      code != kelBaxOk)
    return code;
  kelBaxStoreTransaction &transaction = decision.transaction;
  std::vector<kelBaxKeptAccount> &users = decision.users.kept();
  decision.requests.erase(decision.requests.begin() + static_cast<std::ptrdiff_t>(decision.request));
  const std::string requesterAddress = users[decision.requester].record.email;
  const std::string friendName = users[decision.friendAccount].record.name;

  if (!approved) {
    // The account and its request go in one commit: neither outlives the other.
    users[decision.requester].removed = true;
    if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, decision.users, *configuration);
        code != kelBaxOk)
      return code;
  }
  if (const kelBaxErrorType code = KelBaxStageRequests(transaction, *configuration, decision.requests);
      code != kelBaxOk)
    return approved && code != kelBaxInvalidUserData ? kelBaxCouldNotOpenFile : code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return KelBaxCommitFailureAnswer(code);
  transaction.close();

  return KelBaxSendNotificationMail(*configuration, requesterAddress,
                                    KelBaxFormat("%s", configuration->projectName.c_str()), mailBody(friendName));
}
