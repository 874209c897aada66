// Where the relay is and how long it may take: the site's settings (the configuration file's, else
// the build-time ones), which the environment may override at run time so that tests and users can
// point the program at any relay; a set-user-id run takes the site's settings only.
#pragma once

#include <string>
#include <string_view>

#include "kelBaxBuildSettings.h"

// KEL_BAX_SMTP_RELAY_HOST when set and not empty, else the site's relay host.
std::string getSmtpRelayHost(std::string_view siteHost = kelBaxSmtpRelayHost);

// KEL_BAX_SMTP_RELAY_PORT when set and not empty, else the site's relay port. A set value that
// is not a plain decimal number from 1 to 65535 gives 0, on which sendMail fails with 6 without
// talking to anyone: a mistyped override must not send mail to a relay nobody chose.
int getSmtpRelayPort(int sitePort = kelBaxSmtpRelayPort);

// KEL_BAX_SMTP_TIMEOUT (whole seconds, 1 to 86400) when set and valid, else the build-time
// timeout. Meant for tests that must not wait the full build-time bound.
int getSmtpTimeoutSeconds();
