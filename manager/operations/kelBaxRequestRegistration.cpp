#include "kelBaxRequestRegistration.h"

#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAuthentication.h"
#include "kelBaxClock.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxStore.h"
#include "kelBaxTextFormat.h"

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

  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change); code != kelBaxOk)
    return code;
  // Read first, as always: a requests file that is not there is made, and a damaged one refuses.
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = change->requests(&requests); code != kelBaxOk)
    return code;

  // One read finds the friend, a clash of nicknames and the newcomer's place. The newcomer's
  // address is not compared: only the nickname choice keeps accounts apart.
  std::vector<kelBaxUserDataType> newcomers{*newcomer};
  kelBaxAdditionType addition;
  addition.idRule = kelBaxHighestFreeIdOfFirstGap;
  addition.uniqueEmails = false;
  addition.findFriend = true;
  addition.friendEmail = friendEmail;
  if (const kelBaxErrorType code = change->addUsers(&newcomers, &addition); code != kelBaxOk)
    return code;
  const std::uint64_t newId = newcomers.front().userId;

  // The account and its request go in one commit: the account can never log in unapproved.
  kelBaxRequestDataType request;
  request.userId = newId;
  request.friendId = addition.friendAccount.userId;
  request.password = newcomer->password;
  request.expirationTime = KelBaxNow() + kelBaxRegistrationRequestLifetime;
  if (const kelBaxErrorType code = change->putRequest(request); code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for data that cannot be written.
  if (const kelBaxErrorType code = change->commit(); code != kelBaxOk)
    return KelBaxStoreCommitAnswer(code);
  change->close();
  newcomer->userId = newId;

  return KelBaxSendNotificationMail(*configuration, addition.friendAccount.email,
                                    KelBaxFormat("%s", configuration->projectName.c_str()),
                                    friendMailBody(newcomer->name));
}
