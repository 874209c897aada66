// Everything one run of kelBax holds, from the suboption loop to the end of the handler.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string.h> // explicit_bzero

#include "kelBaxConfiguration.h"
#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxSecret.h"
#include "kelBaxSuboptionKeys.h"

struct kelBaxRunState {
  kelBaxRunState() = default;
  kelBaxRunState(const kelBaxRunState &) = delete;
  kelBaxRunState &operator=(const kelBaxRunState &) = delete;
  // The argument buffers may hold e-mail addresses and keys: leave nothing of them in memory.
  ~kelBaxRunState() {
    for (std::string &argument : arguments)
      explicit_bzero(argument.data(), argument.size());
    explicit_bzero(callerNickname.data(), callerNickname.size());
  }

  const std::string &argument(kelBaxSuboptionIndexType index) const { return arguments[index]; }

  // One per key, indexed by kelBaxSuboptionIndexType; empty means the key was not given.
  std::array<std::string, kelBaxNumberOfSuboptions> arguments;
  // English until the command settles it.
  kelBaxLanguageType language = kelBaxEnglish;
  kelBaxConfigurationOptionsType configuration;

  // The caller after login, and the user being created or acted upon.
  kelBaxUserDataType caller;
  kelBaxUserDataType subject;

  std::string callerNickname;
  kelBaxSecret callerPassword;
  // An encoding, not a secret.
  std::string encodedPassword;
  kelBaxSecret newPassword;
  kelBaxSecret newPasswordConfirmation;
  std::string absoluteFileName;

  // The file named by the file key, opened with the caller's rights before the run settled its ids
  // (invalid when none was named or it could not be opened, then namedFileError holds errno).
  kelBaxDescriptor namedFile;
  int namedFileError = 0;

  // How many of the command's counted keys were given.
  std::uint32_t requiredKeysGiven = 0;
};
