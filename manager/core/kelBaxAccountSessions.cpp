#include "kelBaxAccountSessions.h"

#include <unistd.h>

#include "kelBaxFunctions.h"

std::string KelBaxAccountSessionName(std::string_view nickname) { return "kelBaxSession_" + std::string(nickname); }

void KelBaxEndAccountSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname) {
  // A nickname is checked before it names a file, so that no text makes a path of its own.
  const std::string name(nickname);
  if (configuration.cookiesDirectory.empty() ||
      KelBaxCheckStringField(name.c_str(), kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
    return;
  const std::string path = configuration.cookiesDirectory + "/" + KelBaxAccountSessionName(name);
  static_cast<void>(::unlink(path.c_str()));
}
