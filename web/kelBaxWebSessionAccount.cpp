/*
 * Resolves the request's session cookie to a nickname, then the nickname to its stored account,
 * and hands that account on with its password encoding emptied.
 */
#include "kelBaxWebSessionAccount.h"

#include <string>

std::optional<kelBaxUserDataType> KelBaxFindWebSessionAccount(const kelBaxConfigurationOptionsType &configuration) {
  const std::optional<std::string> nickname = KelBaxFindWebSessionNickname(configuration);
  if (!nickname)
    return std::nullopt;
  std::optional<kelBaxUserDataType> account = KelBaxFindUnlockedAccount(configuration, *nickname);
  if (!account)
    return std::nullopt;
  // The encoding is nobody's business past this point.
  account->password.clear();
  return account;
}
