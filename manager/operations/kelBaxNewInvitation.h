// An invitation's temporary password, drawn and filed, and the mail that carries it: the same for
// a new invited account and for an invitation sent again.
#pragma once

#include <cstdint>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreRecords.h"

// Draws a 16-character temporary password into temporaryPassword and fills invitation for userId:
// its SHA-512 encoding and an expiry 72 hours from the invitation clock. Codes of the random source
// and the encoder.
kelBaxErrorType KelBaxDrawInvitation(std::uint64_t userId, kelBaxSecret &temporaryPassword,
                                     kelBaxInvitationDataType &invitation);

// The invitation mail to email: the temporary password in each paragraph, then the acceptance link
// for nickname. The password is wiped once it is in the body, before the mail goes out. 36 when the
// relay refuses.
kelBaxErrorType KelBaxMailInvitation(const kelBaxConfigurationOptionsType &configuration, const std::string &nickname,
                                     const std::string &email, kelBaxSecret &temporaryPassword);
