/*
 * Carries out a friend's answer to a registration request within one change of the store, then
 * mails the requester. KelBaxOpenRegistrationDecision loads the accounts and requests into a
 * kelBaxRegistrationDecision and leaves its change open; KelBaxDecideRegistration stages the
 * removals in that change, commits, closes it and sends the mail. The loaded copies matter after
 * the staging too: they supply the requests to put back and the address to write to.
 */
#include "kelBaxRegistrationDecision.h"

#include <algorithm>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxOpenRegistrationDecision(const kelBaxConfigurationOptionsType *configuration,
                                               const char *friendNickname, const char *requesterNickname,
                                               kelBaxRegistrationDecision &decision) {
  if (friendNickname == nullptr || requesterNickname == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &decision.change); code != kelBaxOk)
    return code;
  kelBaxStoreChange &change = *decision.change;
  if (const kelBaxErrorType code = change.requests(&decision.requests); code != kelBaxOk)
    return code;
  // Both lookups run before either missing account is reported, so a store failure in the second
  // one takes precedence over a friend who was not found.
  bool friendFound = false;
  if (const kelBaxErrorType code = change.userByNickname(friendNickname, &decision.friendAccount, &friendFound);
      code != kelBaxOk)
    return code;
  bool requesterFound = false;
  if (const kelBaxErrorType code = change.userByNickname(requesterNickname, &decision.requester, &requesterFound);
      code != kelBaxOk)
    return code;
  if (!friendFound)
    return kelBaxFriendNotFound;
  if (!requesterFound)
    return kelBaxUserNotFound;

  const std::vector<kelBaxRequestDataType> &requests = decision.requests;
  const auto request = std::find_if(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &candidate) {
    return candidate.userId == decision.requester.userId && candidate.friendId == decision.friendAccount.userId;
  });
  if (request == requests.end())
    return kelBaxRequestNotFound;
  // Kept as an index, which tells the decided request apart from others of the same requester
  // later on.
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
  kelBaxStoreChange &change = *decision.change;
  const std::uint64_t requesterId = decision.requester.userId;

  if (!approved) {
    // The account and its request go in one commit: neither outlives the other.
    if (const kelBaxErrorType code = change.removeUser(requesterId); code != kelBaxOk)
      return code;
  }
  // A removal takes every request of the requester; any other one it made (a hand-made file) is put
  // back after it.
  const auto answer = [approved](kelBaxErrorType code) {
    // For an approval every failed stage reads as a file that could not be written, except
    // kelBaxInvalidUserData, which passes through; a disapproval keeps the stage's own code.
    return approved && code != kelBaxInvalidUserData ? kelBaxCouldNotOpenFile : code;
  };
  if (const kelBaxErrorType code = change.removeRequest(requesterId); code != kelBaxOk)
    return answer(code);
  // decision.requests was read before the removal and still lists them all. If requester 12 made
  // requests 0 and 3 and an approval concerns 0, the removal takes both and this loop stages 3
  // again.
  for (std::size_t index = 0; index < decision.requests.size(); ++index)
    if (index != decision.request && decision.requests[index].userId == requesterId)
      if (const kelBaxErrorType code = change.putRequest(decision.requests[index]); code != kelBaxOk)
        return answer(code);
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (const kelBaxErrorType code = change.commit(); code != kelBaxOk)
    return KelBaxStoreCommitAnswer(code);
  // The store is released before the relay is contacted, so a slow or refused mail neither holds
  // up other changes nor undoes the committed decision.
  change.close();

  // The address comes from the copy loaded at the start, which remains usable when the account
  // itself has been removed. mailBody is called unconditionally and must not be null.
  return KelBaxSendNotificationMail(*configuration, decision.requester.email,
                                    KelBaxFormat("%s", configuration->projectName.c_str()),
                                    mailBody(decision.friendAccount.name));
}
