/*
 * Gives an account a random temporary password and mails it to the account's own address in
 * English and Portuguese. The parties object opens the store and finds both accounts, and the
 * changed record is committed through it. The store is released before the mail goes out, so a
 * failure up to the commit sends nothing, while a refused mail leaves the new password in force.
 */
#include "kelBaxResetUserPassword.h"

#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxAddUser.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxStoreTransaction.h"

kelBaxErrorType KelBaxResetUserPassword(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                        const char *nickname) {
  kelBaxMaintenanceParties parties;
  if (const kelBaxErrorType code = parties.open(configuration, callerNickname, nickname); code != kelBaxOk)
    return code;
  // A reference into parties, not a copy: the password assigned through it below is what the
  // commit writes, and the nickname and address are still read from it after the store is closed.
  kelBaxUserDataType &target = parties.target();
  // Either ground is enough. A password administrator passes even when callerHasRights says no, so
  // the refusal needs both tests to fail.
  if (!parties.callerHasRights() && parties.caller().profile != kelBaxPasswordAdministratorProfile)
    return kelBaxPermissionDenied;

  kelBaxSecret temporaryPassword;
  if (const kelBaxErrorType code =
          KelBaxCreateRandomString(kelBaxPasswordCharacters, kelBaxTemporaryPasswordLength, &temporaryPassword);
      code != kelBaxOk)
    return code;
  std::string encoding;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&temporaryPassword, kelBaxSha512, &encoding);
      code != kelBaxOk)
    return code;
  // The record gets the encoding alone; the clear text stays in temporaryPassword until the mail
  // texts are built.
  target.password = encoding;
  if (const kelBaxErrorType code = KelBaxCommitUsersFile(parties, *configuration); code != kelBaxOk)
    return code;
  parties.transaction.close();

  const std::string &account = target.nickname;
  // One paragraph per language around the temporary password.
  const std::string englishBefore =
      "The password of your account " + account + " has been reset.\nYour temporary password is ";
  constexpr std::string_view englishAfter = ".\nLog in with it and choose a new password at once with kelBax -p.";
  const std::string portugueseBefore = "A senha da sua conta " + account + " foi redefinida.\nSua senha temporaria e ";
  constexpr std::string_view portugueseAfter = ".\nEntre com ela e escolha uma nova senha imediatamente com kelBax -p.";
  // The size is the sum of the three pieces appended on the next line, so a piece added to the
  // chain must be added to the sum too.
  kelBaxWipedText english(englishBefore.size() + temporaryPassword.size() + englishAfter.size());
  english.append(englishBefore).append(temporaryPassword.view()).append(englishAfter);
  kelBaxWipedText portuguese(portugueseBefore.size() + temporaryPassword.size() + portugueseAfter.size());
  portuguese.append(portugueseBefore).append(temporaryPassword.view()).append(portugueseAfter);
  // Both texts hold their copy by now, so the secret is wiped before the sending starts rather
  // than after it.
  temporaryPassword.clear();
  return KelBaxSendMaintenanceMail(*configuration, target.email, english.text(), portuguese.text());
}
