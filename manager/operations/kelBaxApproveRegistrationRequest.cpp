/*
 * Turns an approval into a call of the shared decision routine, giving it true and the builder of
 * the mail text, and returns that routine's code unchanged.
 */
#include "kelBaxApproveRegistrationRequest.h"

#include <string>

#include "kelBaxRegistrationDecision.h"
#include "kelBaxTextFormat.h"

namespace {

// The text holds three placeholders, one per language, so the same name is passed three times;
// both counts must change together.
std::string approvalMailBody(const std::string &friendName) {
  return KelBaxFormat("Hi,\nuser %s has approved your request. Welcome to the system!.\n\nOla,\no usuario %s aprovou "
                      "sua solicitacao. Bem-vindo ao sistema!\n\nHallo,\nBenutzer %s hat Ihre Anfrage genehmigt. "
                      "Willkommen im System!",
                      friendName.c_str(), friendName.c_str(), friendName.c_str());
}

} // namespace

kelBaxErrorType KelBaxApproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                 const char *friendNickname, const char *requesterNickname) {
  return KelBaxDecideRegistration(configuration, friendNickname, requesterNickname, true, approvalMailBody);
}
