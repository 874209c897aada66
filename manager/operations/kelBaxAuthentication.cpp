#include "kelBaxAuthentication.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxFailedLoginDelay.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxStore.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxTerminalPrompt.h"

namespace {

// The caller's typed password has at most 32 characters.
constexpr std::size_t maximumTypedPasswordLength = 32;

} // namespace

void KelBaxPromptSecret(std::uint32_t message, kelBaxLanguageType language, std::size_t maximumLength,
                        kelBaxSecret *secret, bool *tooLong) {
  const kelBaxPromptResultType read =
      KelBaxPromptWithoutEcho(KelBaxGetCliUserInterface(message, language), maximumLength, secret);
  if (tooLong != nullptr)
    *tooLong = read == kelBaxPromptLineTooLong;
}

kelBaxErrorType KelBaxCliAskUserCredentials(std::string *nickname, kelBaxSecret *password,
                                            kelBaxLanguageType language) {
  if (nickname == nullptr || password == nullptr)
    return kelBaxNullPointer;
  std::fputs(KelBaxGetCliUserInterface(kelBaxNicknamePromptMessage, language), stdout);
  std::fflush(stdout);
  std::string typedNickname;
  if (KelBaxReadStandardInputLine(kelBaxMaximumNicknameLength, &typedNickname) != kelBaxPromptLineRead ||
      KelBaxCheckStringField(typedNickname.c_str(), kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) !=
          kelBaxOk)
    return kelBaxInvalidNickname;
  *nickname = typedNickname;

  kelBaxSecret typedPassword;
  bool refused = false;
  KelBaxPromptSecret(kelBaxPasswordPromptMessage, language, maximumTypedPasswordLength, &typedPassword, &refused);
  if (refused || KelBaxCheckStringField(typedPassword.c_str(), kelBaxPasswordCharacters, 6,
                                        maximumTypedPasswordLength) != kelBaxOk)
    return kelBaxInvalidPassword;
  *password = typedPassword;
  return kelBaxOk;
}

namespace {

// The login's checks in the change; the caller answers a failure once the change is closed.
kelBaxErrorType checkLogin(const char *nickname, kelBaxSecret *password, kelBaxStoreChange &change,
                           kelBaxUserDataType *account) {
  // Accounts after the caller's are never looked at: a login costs the same wherever the store ends.
  kelBaxUserDataType found;
  bool present = false;
  if (const kelBaxErrorType code = change.userByNickname(nickname, &found, &present); code != kelBaxOk)
    return code;
  if (!present)
    return kelBaxUserNotFound;

  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = change.requests(&requests); code != kelBaxOk)
    return code;
  for (const kelBaxRequestDataType &request : requests)
    if (request.userId == found.userId)
      return kelBaxUserAwaitingApproval;

  kelBaxCryptAlgorithmType algorithm = kelBaxDes;
  if (const kelBaxErrorType code = KelBaxGetCryptAlgorithm(found.password.c_str(), &algorithm); code != kelBaxOk)
    return code;
  const std::string salt = KelBaxGetSaltOfEncoding(found.password, algorithm);
  std::string encoding;
  if (const kelBaxErrorType code = KelBaxEncodePasswordWithSpecificSalt(password, salt.c_str(), &encoding);
      code != kelBaxOk)
    return code;
  password->clear();
  if (encoding != found.password)
    return kelBaxIncorrectPassword;
  KelBaxAuditSetActor(found.nickname);
  // Only whoever knows the password learns that the account is locked.
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = change.lockedUsers(&locked); code != kelBaxOk)
    return code;
  if (KelBaxFindLockedUser(locked, found.userId) != nullptr)
    return kelBaxAccountLocked;

  KelBaxCopyStoredUserFields(found, account);
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxLogin(const char *nickname, kelBaxSecret *password,
                            const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *account) {
  if (nickname == nullptr || password == nullptr || account == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  // The caller's clear-text password goes on every way out of the login.
  const kelBaxWipeOnExit wipe(*password);
  // The source's attempts held one at a time across the check and its record: runs side by side
  // cannot all pass the count before any of them has added to it. Other sources and readers need not
  // wait where the store can tell them apart. A login that succeeds commits nothing.
  kelBaxPasswordCheck check;
  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenLoginChange(*configuration, KelBaxGetLoginSource(), &change);
      code != kelBaxOk)
    return code;
  check.begin();
  bool throttled = false;
  if (const kelBaxErrorType code = KelBaxCheckLoginThrottle(*change, &throttled); code != kelBaxOk)
    return code;
  if (throttled) {
    change->close();
    password->clear();
    return check.answerThrottled(nickname);
  }
  const kelBaxErrorType code = checkLogin(nickname, password, *change, account);
  switch (code) {
  // Credentials that prove nothing: the same wait whether the nickname exists or not.
  case kelBaxUserNotFound:
  case kelBaxUserAwaitingApproval:
  case kelBaxIncorrectPassword: {
    password->clear();
    const kelBaxErrorType recorded = KelBaxRecordFailedLogin(*change);
    change->close();
    return check.answerFailure(nickname, recorded == kelBaxOk ? code : recorded);
  }
  default:
    return code;
  }
}

kelBaxErrorType KelBaxPromptNewPasswordTwice(std::uint32_t message, std::uint32_t confirmationMessage,
                                             kelBaxLanguageType language, kelBaxSecret *password,
                                             kelBaxSecret *confirmation) {
  if (password == nullptr || confirmation == nullptr)
    return kelBaxNullPointer;
  bool refused = false;
  KelBaxPromptSecret(message, language, kelBaxSecret::kelBaxCapacity, password, &refused);
  // Longer than any password field: not worth a confirmation.
  if (refused)
    return kelBaxInvalidPassword;
  KelBaxPromptSecret(confirmationMessage, language, kelBaxSecret::kelBaxCapacity, confirmation, &refused);
  if (refused || !(*password == *confirmation))
    return kelBaxPasswordsDontMatch;
  return kelBaxOk;
}

kelBaxErrorType KelBaxCreatePassword(std::string *result, kelBaxLanguageType language,
                                     const kelBaxConfigurationOptionsType *configuration) {
  if (result == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  result->clear();
  kelBaxSecret first;
  kelBaxSecret second;
  if (const kelBaxErrorType code =
          KelBaxPromptNewPasswordTwice(kelBaxNewUserPasswordPromptMessage,
                                       kelBaxNewUserPasswordConfirmationPromptMessage, language, &first, &second);
      code != kelBaxOk)
    return code;
  second.clear();
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&first, configuration->defaultEncodingAlgorithm, &encoding);
      code != kelBaxOk)
    return code;
  first.clear();
  *result = encoding;
  return kelBaxOk;
}

kelBaxErrorType KelBaxValidateUserInformation(const kelBaxUserDataType *account) {
  if (account == nullptr)
    return kelBaxNullPointer;
  if (account->password != account->passwordConfirmation)
    return kelBaxInvalidPassword;
  if (account->name != account->nameConfirmation)
    return kelBaxInvalidName;
  if (account->email != account->emailConfirmation)
    return kelBaxInvalidEmail;
  return kelBaxOk;
}
