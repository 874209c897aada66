#include "kelBaxRequestRegistration.h"

#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAuthentication.h"
#include "kelBaxClock.h"
#include "kelBaxInvitations.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRequests.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

std::string friendMailBody(const std::string &newcomerName) {
  return KelBaxFormat("Hi,\nuser %s has requested to register on the system. Please approve his request.\n\n"
                      "Ola,\no usuario %s solicitou cadastro no sistema. Por favor, aprove ou nao sua solicitacao."
                      "\n\nHallo,\nBenutzer %s hat angefordert, auf dem System zu registrieren. Bitte genehmigen "
                      "Sie Ihre Anfrage.",
                      newcomerName.c_str(), newcomerName.c_str(), newcomerName.c_str());
}

} // namespace

kelBaxErrorType KelBaxRequestRegistration(const kelBaxConfigurationOptionsType *configuration, const char *friendEmail,
                                          kelBaxUserDataType *newcomer) {
  if (friendEmail == nullptr || newcomer == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxValidateUserInformation(newcomer); code != kelBaxOk)
    return code;

  std::string friendAddress;
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    return code;

  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = KelBaxGetRequestList(&requests, configuration); code != kelBaxOk)
    return code;
  // One pass: the friend (the last account with the address), a clash of nicknames, and the
  // newcomer's place, which is the highest free id of the first gap, or after the last account.
  // The friend's accounts and the one after the gap are kept; the newcomer goes before that one.
  const std::string_view friendEmailText = friendEmail;
  bool clash = false;
  bool placed = false;
  std::uint64_t newId = 0;
  std::uint64_t previousId = 0;
  std::size_t kept = 0;
  std::size_t place = 0;
  kelBaxUsersFileRewrite users;
  if (const kelBaxErrorType code =
          users.read(configuration,
                     [&](std::size_t index, const kelBaxUserLineView &account) {
                       clash = clash || account.nickname == newcomer->nickname;
                       bool keep = account.email == friendEmailText;
                       if (!placed && index > 0 && account.userId > previousId && account.userId - previousId > 1) {
                         newId = account.userId - 1;
                         place = kept;
                         placed = keep = true;
                       }
                       previousId = account.userId;
                       kept += keep ? 1 : 0;
                       return keep;
                     });
      code != kelBaxOk)
    return code;
  if (users.size() == 0)
    return kelBaxSystemNotConfigured;
  if (clash)
    return kelBaxNicknameAlreadyExists;
  if (!placed) {
    newId = previousId + 1;
    place = users.kept().size();
  }
  const kelBaxKeptAccount *friendAccount = nullptr;
  for (const kelBaxKeptAccount &account : users.kept())
    if (account.record.email == friendEmailText)
      friendAccount = &account;
  if (friendAccount == nullptr)
    return kelBaxUserNotFound;
  friendAddress = friendAccount->record.email;

  kelBaxRequestDataType request;
  request.userId = newId;
  request.friendId = friendAccount->record.userId;
  request.password = newcomer->password;
  request.expirationTime = KelBaxNow() + kelBaxRegistrationRequestLifetime;

  // The account and its request go in one commit: the account can never log in unapproved. Whatever
  // was left filed under the free id cannot belong to the newcomer and goes in the same commit.
  std::erase_if(requests, [newId](const kelBaxRequestDataType &filed) { return filed.userId == newId; });
  requests.push_back(request);
  kelBaxUserDataType account = *newcomer;
  account.userId = newId;
  users.insert(place, std::move(account));
  if (const kelBaxErrorType code = KelBaxStageRequests(transaction, *configuration, requests); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, users, *configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxInvitationDataType> invitations;
  if (KelBaxGetInvitationList(&invitations, configuration) == kelBaxOk &&
      std::erase_if(invitations, [newId](const kelBaxInvitationDataType &filed) { return filed.userId == newId; }) > 0)
    if (const kelBaxErrorType code = KelBaxStageInvitations(transaction, *configuration, invitations); code != kelBaxOk)
      return code;
  if (const kelBaxErrorType code = KelBaxStageWithoutMaintenanceLeftovers(transaction, *configuration, newId);
      code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return KelBaxCommitFailureAnswer(code);
  transaction.close();
  newcomer->userId = newId;

  return KelBaxSendNotificationMail(*configuration, friendAddress,
                                    KelBaxFormat("%s", configuration->projectName.c_str()),
                                    friendMailBody(newcomer->name));
}
