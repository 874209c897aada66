#include "kelBaxNotificationMail.h"

#include "kelBaxFunctions.h"
#include "kelBaxSecret.h"
#include "sendmail.h"
#include "smtpRelaySettings.h"

kelBaxErrorType KelBaxSendNotificationMail(const kelBaxConfigurationOptionsType &configuration,
                                           const std::string &recipient, const std::string &subject,
                                           const std::string &body) {
  // The local domain is the second field of the address split at "@"; an address without one has
  // none, and the mail module then announces this host's own name.
  kelBaxFieldSplitter splitter(recipient);
  splitter.KelBaxSliceString("@");
  const std::string localDomain(splitter.KelBaxSliceString("@").value_or(""));

  const std::string relayHost = KelBaxNotificationRelayHost(configuration);
  // The body may carry a temporary password: the cut copy is wiped once sent.
  const std::string_view cut = std::string_view(body).substr(0, kelBaxMaximumMailBodyLength);
  kelBaxWipedText cutBody(cut.size());
  cutBody.append(cut);
  const int result = sendMail(localDomain.c_str(), relayHost.c_str(), KelBaxNotificationRelayPort(configuration),
                              configuration.senderAddress.c_str(), recipient.c_str(),
                              subject.substr(0, kelBaxMaximumMailSubjectLength).c_str(), cutBody.text().c_str());
  return result == 0 ? kelBaxOk : kelBaxCouldNotSendEmail;
}

std::string KelBaxNotificationRelayHost(const kelBaxConfigurationOptionsType &configuration) {
  return getSmtpRelayHost(configuration.smtpRelayHost);
}

int KelBaxNotificationRelayPort(const kelBaxConfigurationOptionsType &configuration) {
  return getSmtpRelayPort(configuration.smtpRelayPort);
}
