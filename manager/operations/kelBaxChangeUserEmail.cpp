#include "kelBaxChangeUserEmail.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"

namespace {

// The key is not a password (its alphabet has "/"), so it is encoded with a salt of its own rather
// than through the password encoder's checks.
kelBaxErrorType encodeKey(const kelBaxSecret &key, std::string *encoding) {
  std::string salt;
  if (const kelBaxErrorType code = KelBaxCreateRandomString(kelBaxSaltCharacters, 16, &salt); code != kelBaxOk)
    return code;
  // The setting is "$6$" followed by the 16 salt characters, 19 in all; in the crypt format that
  // prefix selects SHA-512.
  return KelBaxEncodePasswordWithSpecificSalt(&key, ("$6$" + salt).c_str(), encoding);
}

} // namespace

kelBaxErrorType KelBaxChangeUserEmail(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                      const char *nickname, const char *email, const char *confirmation) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr || email == nullptr ||
      confirmation == nullptr)
    return kelBaxNullPointer;
  if (std::strcmp(email, confirmation) != 0)
    return kelBaxEmailsDontMatch;
  if (KelBaxCheckEmail(email, kelBaxEmailCharacters, 1, kelBaxMaximumEmailLength) != kelBaxOk)
    return kelBaxInvalidEmail;

  kelBaxStoreParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  kelBaxStoreChange &store = parties.change();
  const kelBaxUserDataType &target = parties.target();
  if (!parties.ownAccount() && !parties.callerHasRights())
    return kelBaxPermissionDenied;
  // The account's own address counts as taken: there is nothing to change to.
  kelBaxUserDataType holder;
  bool taken = false;
  if (const kelBaxErrorType code = store.userByEmail(email, &holder, &taken); code != kelBaxOk)
    return code;
  if (taken)
    return kelBaxEmailAlreadyExists;

  kelBaxSecret key;
  if (const kelBaxErrorType code = KelBaxCreateRandomString(kelBaxSaltCharacters, kelBaxEmailChangeKeyLength, &key);
      code != kelBaxOk)
    return code;
  kelBaxEmailChangeDataType change;
  change.userId = target.userId;
  change.newEmail = email;
  if (const kelBaxErrorType code = encodeKey(key, &change.keyEncoding); code != kelBaxOk)
    return code;
  change.expirationTime = KelBaxNow() + kelBaxEmailChangeValidity;
  if (const kelBaxErrorType code = store.putEmailChange(change); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = store.commit(); code != kelBaxOk)
    return code;
  parties.close();

  // The key reaches nobody but the owner of the new address; the mail is its only plain copy.
  const std::string &account = target.nickname;
  constexpr std::string_view englishBefore = "A change of the email address of the account ";
  constexpr std::string_view englishMiddle =
      " to this address was requested.\nTo confirm it, run within 72 hours:\n    kelBax -c user=";
  constexpr std::string_view portugueseBefore = "Foi pedida a troca do email da conta ";
  constexpr std::string_view portugueseMiddle =
      " para este endereco.\nPara confirma-la, execute em ate 72 horas:\n    kelBax -c user=";
  constexpr std::string_view keyLabel = " key=";
  // The link's key is in its fragment, which browsers never send: the confirmation page takes it from
  // there, so that no web server's log or page address holds it.
  constexpr std::string_view confirmPath = "CGIs/kelBaxConfirmEmail.cgi?user=";
  constexpr std::string_view fragmentLabel = "#key=";
  const std::string_view base = configuration->webBaseUrl;
  const std::size_t around = 2 * account.size() + keyLabel.size() + key.size();
  const std::size_t link = 2 + base.size() + confirmPath.size() + account.size() + fragmentLabel.size() + key.size();
  kelBaxWipedText english(englishBefore.size() + englishMiddle.size() + around);
  english.append(englishBefore)
      .append(account)
      .append(englishMiddle)
      .append(account)
      .append(keyLabel)
      .append(key.view());
  kelBaxWipedText portuguese(portugueseBefore.size() + portugueseMiddle.size() + around + link);
  // The link is the body's last line, as in the invitation mail.
  portuguese.append(portugueseBefore)
      .append(account)
      .append(portugueseMiddle)
      .append(account)
      .append(keyLabel)
      .append(key.view())
      .append("\n\n")
      .append(base)
      .append(confirmPath)
      .append(account)
      .append(fragmentLabel)
      .append(key.view());
  key.clear();
  const kelBaxErrorType code = KelBaxSendMaintenanceMail(*configuration, email, english.text(), portuguese.text());
  return code;
}
