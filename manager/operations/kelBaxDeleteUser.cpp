#include "kelBaxAccountSessions.h"
#include "kelBaxDeleteUser.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxDescriptor.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxInvitations.h"
#include "kelBaxLockedUsers.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRequests.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxTextFormat.h"

namespace {

std::string deletionMailBody(const std::string &nickname) {
  const char *name = nickname.c_str();
  return KelBaxFormat("Hi,\nyour account %s has been deleted: you can no longer log in.\n\nOla,\nsua conta %s foi "
                      "excluida: voce nao pode mais entrar no sistema.\n\nHallo,\nIhr Konto %s wurde geloescht: Sie "
                      "koennen sich nicht mehr anmelden.",
                      name, name, name);
}

struct recipientType {
  std::string address;
  std::string body;
};

// The invitations file, or none when it does not exist (an invitation has never been filed).
kelBaxErrorType readInvitations(const kelBaxConfigurationOptionsType &configuration,
                                std::vector<kelBaxInvitationDataType> *invitations) {
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(&configuration, &fileName); code != kelBaxOk)
    return code;
  std::string content;
  bool missing = false;
  if (const kelBaxErrorType code = KelBaxReadWholeFile(fileName, &content, &missing); code != kelBaxOk)
    return missing ? kelBaxOk : code;
  return KelBaxGetInvitationList(invitations, &configuration);
}

// Stages the invitations, locks and e-mail changes without those of the gone ids; a file that loses
// nothing is left as it is.
kelBaxErrorType stageWithoutRecordsOf(kelBaxStoreTransaction &transaction,
                                      const kelBaxConfigurationOptionsType &configuration,
                                      const std::set<std::uint64_t> &gone) {
  const auto isGone = [&gone](const auto &record) { return gone.contains(record.userId); };

  std::vector<kelBaxInvitationDataType> invitations;
  if (const kelBaxErrorType code = readInvitations(configuration, &invitations); code != kelBaxOk)
    return code;
  if (std::erase_if(invitations, isGone) > 0)
    if (const kelBaxErrorType code = KelBaxStageInvitations(transaction, configuration, invitations); code != kelBaxOk)
      return code;

  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = KelBaxGetLockedUsers(&locked, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(locked, isGone) > 0)
    if (const kelBaxErrorType code = KelBaxStageLockedUsers(transaction, configuration, locked); code != kelBaxOk)
      return code;

  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = KelBaxGetEmailChanges(&changes, &configuration); code != kelBaxOk)
    return code;
  if (std::erase_if(changes, isGone) > 0)
    return KelBaxStageEmailChanges(transaction, changes);
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxDeleteUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = parties.transaction.open(configuration); code != kelBaxOk)
    return code;
  // The requests come first, so that the one read of the users file keeps the requesters among them:
  // those who named the account as friend lose their accounts with it.
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  std::set<std::uint64_t> requesters;
  for (const kelBaxRequestDataType &request : requests)
    requesters.insert(request.userId);
  if (const kelBaxErrorType code = parties.read(
          configuration, callerNickname, nickname,
          [&](std::size_t, const kelBaxUserLineView &account) { return requesters.contains(account.userId); });
      code != kelBaxOk)
    return code;
  kelBaxUserDataType &target = parties.target();
  if (target.userId == kelBaxAdministratorUserId || !parties.callerHasRights())
    return kelBaxPermissionDenied;

  const std::uint64_t targetId = target.userId;
  const std::string deletedNickname = target.nickname;
  std::set<std::uint64_t> refused;
  for (const kelBaxRequestDataType &request : requests)
    if (request.friendId == targetId && request.userId != targetId)
      refused.insert(request.userId);

  std::vector<recipientType> recipients{{target.email, deletionMailBody(target.nickname)}};
  const std::string disapproval = KelBaxDisapprovalMailBody(target.name);
  std::set<std::uint64_t> gone{targetId};
  for (kelBaxKeptAccount &account : parties.users.kept()) {
    if (account.record.userId == targetId && &account.record == &target)
      account.removed = true;
    else if (refused.contains(account.record.userId) && !account.removed) {
      account.removed = true;
      gone.insert(account.record.userId);
      recipients.push_back({account.record.email, disapproval});
    }
  }
  // A request naming the account goes even when its requester's line has gone already. One naming a
  // refused requester as friend stays, as a disapproval leaves it: dropping it would let its own
  // requester in unapproved.
  const bool requestsChanged = std::erase_if(requests, [&](const kelBaxRequestDataType &request) {
                                 return gone.contains(request.userId) || request.friendId == targetId;
                               }) > 0;

  kelBaxStoreTransaction &transaction = parties.transaction;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, parties.users, *configuration); code != kelBaxOk)
    return code;
  if (requestsChanged)
    if (const kelBaxErrorType code = KelBaxStageRequests(transaction, *configuration, requests); code != kelBaxOk)
      return code;
  if (const kelBaxErrorType code = stageWithoutRecordsOf(transaction, *configuration, gone); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return KelBaxCommitFailureAnswer(code);
  transaction.close();
  // Whoever is signed in to the account signs in again, by the rules the account now has.
  KelBaxEndAccountSession(*configuration, deletedNickname);

  // Every mail is tried: one refused address keeps nobody else from being told.
  kelBaxErrorType result = kelBaxOk;
  const std::string subject = KelBaxFormat("%s", configuration->projectName.c_str());
  for (const recipientType &recipient : recipients)
    if (KelBaxSendNotificationMail(*configuration, recipient.address, subject, recipient.body) != kelBaxOk)
      result = kelBaxCouldNotSendEmail;
  return result;
}
