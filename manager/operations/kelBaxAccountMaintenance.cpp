/*
 * Loads the caller and the account to be acted on through one store change, then writes that
 * account back and commits it. A successful open must come before commitTarget, which uses the
 * same change and target_. Separate helpers compare rights, narrow store error codes and send a
 * bilingual mail.
 */
#include "kelBaxAccountMaintenance.h"

#include <algorithm>
#include <string_view>

#include "kelBaxFunctions.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxSecret.h"
#include "kelBaxTextFormat.h"

bool KelBaxHasRightsOver(const kelBaxUserDataType &caller, const kelBaxUserDataType &account) {
  // A smaller profile number outranks a larger one: 1 has rights over 2, but 2 has none over
  // another 2.
  return caller.profile < account.profile;
}

kelBaxErrorType kelBaxStoreParties::open(const kelBaxConfigurationOptionsType *configuration,
                                         const char *callerNickname, const char *nickname) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change_); code != kelBaxOk)
    return code;
  bool found = false;
  if (const kelBaxErrorType code = change_->userByNickname(callerNickname, &caller_, &found); code != kelBaxOk)
    return code;
  if (!found)
    return kelBaxUserNotFound;
  ownAccount_ = std::string_view(callerNickname) == nickname;
  if (ownAccount_) {
    // The copy spares a second lookup, and edits to target_ leave caller_ as it was read.
    target_ = caller_;
    return kelBaxOk;
  }
  if (const kelBaxErrorType code = change_->userByNickname(nickname, &target_, &found); code != kelBaxOk)
    return code;
  return found ? kelBaxOk : kelBaxUserNotFound;
}

kelBaxErrorType kelBaxStoreParties::commitTarget() {
  if (const kelBaxErrorType code = change_->updateUser(target_); code != kelBaxOk)
    return code;
  return change_->commit();
}

void kelBaxStoreParties::close() noexcept {
  // Skipped when no change was opened, for instance after open has refused a null argument.
  if (change_.opened)
    change_->close();
}

kelBaxErrorType KelBaxStoreCommitAnswer(kelBaxErrorType code) {
  // Depends on the numeric order of the codes: those from kelBaxDatabaseLibraryMissing upwards
  // pass unchanged.
  if (code == kelBaxUserFileCorrupted || code >= kelBaxDatabaseLibraryMissing)
    return code;
  return kelBaxCouldNotOpenFile;
}

kelBaxErrorType KelBaxSendMaintenanceMail(const kelBaxConfigurationOptionsType &configuration,
                                          const std::string &recipient, const std::string &english,
                                          const std::string &portuguese) {
  // A reset's body carries a temporary password: reserved whole, so that no reallocation leaves a
  // copy behind, and wiped once sent.
  constexpr std::string_view englishGreeting = "Hello,\n";
  constexpr std::string_view portugueseGreeting = "\n\nOla,\n";
  // Must count every piece appended below: texts of 10 and 20 bytes need 7 + 10 + 7 + 20 + 1 = 45.
  kelBaxWipedText body(englishGreeting.size() + english.size() + portugueseGreeting.size() + portuguese.size() + 1);
  body.append(englishGreeting).append(english).append(portugueseGreeting).append(portuguese).append("\n");
  return KelBaxSendNotificationMail(configuration, recipient, KelBaxFormat("%s", configuration.projectName.c_str()),
                                    body.text());
}
