/*
 * Builds the refusal mail in three languages and hands the decision itself to
 * KelBaxDecideRegistration, whose code is returned unchanged.
 */
#include "kelBaxDisapproveRegistrationRequest.h"

#include <string>

#include "kelBaxRegistrationDecision.h"
#include "kelBaxTextFormat.h"

std::string KelBaxDisapprovalMailBody(const std::string &friendName) {
  // Each language takes its own friendName argument, so a further translation needs one more.
  return KelBaxFormat("Hi.\nSorry, but user %s has not approved your request. \n\nOla.\nDesculpe, mas o usuario %s "
                      "nao aprovou sua solicitacao.\n\nHallo.\nEntschuldigung, der Benutzer %s hat Ihre Anfrage "
                      "nicht genehmigt.",
                      friendName.c_str(), friendName.c_str(), friendName.c_str());
}

kelBaxErrorType KelBaxDisapproveRegistrationRequest(const kelBaxConfigurationOptionsType *configuration,
                                                    const char *friendNickname, const char *requesterNickname) {
  // The mail builder goes along as a callback; no pointer is checked here.
  return KelBaxDecideRegistration(configuration, friendNickname, requesterNickname, false, KelBaxDisapprovalMailBody);
}
