// The one way the account operations mail somebody.
#pragma once

#include <string>

#include "kelBaxErrors.h"

inline constexpr std::size_t kelBaxMaximumMailSubjectLength = 512;
inline constexpr std::size_t kelBaxMaximumMailBodyLength = 5120;

// Sends body to recipient through the configured relay, from the system's sender address, announcing
// the recipient's domain (the part after "@"). Subject and body are cut to their limits.
// Any refusal of the relay is kelBaxCouldNotSendEmail.
kelBaxErrorType KelBaxSendNotificationMail(const std::string &recipient, const std::string &subject,
                                           const std::string &body);
