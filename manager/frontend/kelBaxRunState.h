// Everything one run of kelBax holds, from the suboption loop to the end of the handler.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxPasswordBuffer.h"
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

  // The caller's record (after login) and the record of the user being created or acted upon,
  // both of the users-file record type, belong here once the account commands need them.

  std::string callerNickname;
  kelBaxPasswordBufferType<33> callerPassword;
  kelBaxPasswordBufferType<257> encodedPassword;
  kelBaxPasswordBufferType<257> newPassword;
  kelBaxPasswordBufferType<257> newPasswordConfirmation;
  std::string absoluteFileName;

  // How many of the command's counted keys were given.
  std::uint32_t requiredKeysGiven = 0;
};
