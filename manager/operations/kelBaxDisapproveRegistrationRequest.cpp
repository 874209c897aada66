#include "kelBaxDisapproveRegistrationRequest.h"

#include <cstddef>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxRegistrationDecision.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

namespace {

std::string disapprovalMailBody(const std::string &friendName) {
  return KelBaxFormat("Hi.\nSorry, but user %s has not approved your request. \n\nOla.\nDesculpe, mas o usuario %s "
                      "nao aprovou sua solicitacao.\n\nHallo.\nEntschuldigung, der Benutzer %s hat Ihre Anfrage "
                      "nicht genehmigt.",
                      friendName.c_str(), friendName.c_str(), friendName.c_str());
}

} // namespace

kelBaxErrorType KelBaxDisapproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                    const char *friendNickname, const char *requesterNickname) {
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

  // The account and its request go in one commit: neither outlives the other.
  users[decision.requester].removed = true;
  if (const kelBaxErrorType code = KelBaxStageUsersFile(transaction, decision.users, *configuration); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxStageRequests(transaction, *configuration, decision.requests);
      code != kelBaxOk)
    return code;
  // Whichever file the disk refused, the answer is the one for a data file that cannot be written.
  if (transaction.commit() != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  transaction.close();

  return KelBaxSendNotificationMail(requesterAddress, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    disapprovalMailBody(friendName));
}
