#include "kelBaxApproveRegistrationRequest.h"

#include <cstddef>
#include <string>

#include "kelBaxNotificationMail.h"
#include "kelBaxRegistrationDecision.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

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
  kelBaxRegistrationDecision decision;
  if (const kelBaxErrorType code =
          KelBaxOpenRegistrationDecision(configuration, friendNickname, requesterNickname, decision);
      code != kelBaxOk)
    return code;
  kelBaxStoreTransaction &transaction = decision.transaction;
  const kelBaxUserDataType &requester = decision.users.kept()[decision.requester].record;
  const kelBaxUserDataType &friendAccount = decision.users.kept()[decision.friendAccount].record;

  decision.requests.erase(decision.requests.begin() + static_cast<std::ptrdiff_t>(decision.request));
  // A request that would not read back is told as such; whatever the disk refused, as a data file
  // that cannot be written.
  if (const kelBaxErrorType code = KelBaxStageRequests(transaction, *configuration, decision.requests);
      code != kelBaxOk)
    return code == kelBaxInvalidUserData ? code : kelBaxCouldNotOpenFile;
  if (transaction.commit() != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  transaction.close();

  return KelBaxSendNotificationMail(requester.email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    approvalMailBody(friendAccount.name));
}
