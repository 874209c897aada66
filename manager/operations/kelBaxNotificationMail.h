// The one way the account operations mail somebody.
#pragma once

#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

inline constexpr std::size_t kelBaxMaximumMailSubjectLength = 512;
inline constexpr std::size_t kelBaxMaximumMailBodyLength = 5120;

// Sends body to recipient through the site's relay, from the site's sender address, announcing
// the recipient's domain (the part after "@"). Subject and body are cut to their limits.
// Any refusal of the relay is kelBaxCouldNotSendEmail.
kelBaxErrorType KelBaxSendNotificationMail(const kelBaxConfigurationOptionsType &configuration,
                                           const std::string &recipient, const std::string &subject,
                                           const std::string &body);

// The relay the mail goes to: the site's, unless an unprivileged run's environment names another.
std::string KelBaxNotificationRelayHost(const kelBaxConfigurationOptionsType &configuration);
// 0 for an environment override that is no port: such mail fails without talking to anyone.
int KelBaxNotificationRelayPort(const kelBaxConfigurationOptionsType &configuration);
