/*
 * Replaces the name held in an account's record. The typed names are compared and checked before
 * the store is opened, so bad input ends without touching it. One kelBaxStoreParties then carries
 * the work from loading caller and target, through the rights check, to the commit.
 */
#include "kelBaxChangeUserName.h"

#include <cstring>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxFunctions.h"
#include "kelBaxNicknames.h"

kelBaxErrorType KelBaxChangeUserName(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                     const char *nickname, const char *name, const char *confirmation) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || name == nullptr ||
      confirmation == nullptr)
    return kelBaxNullPointer;
  if (std::strcmp(name, confirmation) != 0)
    return kelBaxUserNamesDontMatch;
  // The rules a new account's name meets, nickname derivation included, although the nickname stays.
  std::string derivable;
  // The derived nickname is thrown away; just the code of the call counts.
  if (KelBaxCheckStringField(name, kelBaxNameCharacters, 1, kelBaxMaximumNameLength) != kelBaxOk ||
      KelBaxCreateNickname(name, &derivable, nullptr) != kelBaxOk)
    return kelBaxInvalidName;

  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  if (!parties.ownAccount() && !parties.callerHasRights())
    return kelBaxPermissionDenied;
  parties.target().name = name;
  return parties.commitTarget();
}
