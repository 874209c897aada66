#include "kelBaxAddUser.h"

#include <ctime>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxDataFiles.h"
#include "kelBaxFunctions.h"
#include "kelBaxInvitations.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxPasswords.h"
#include "kelBaxSecret.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTransaction.h"

namespace {

kelBaxClockFunctionType invitationClock = nullptr;

// The three paragraphs take the temporary password; the link follows them.
constexpr const char invitationText[] =
    "Hello,\nYou have been invited to our system. If you want to join us, click in the following link.\n"
    "Your temp password is %s and it's valid for 72 hours.\n\n"
    "Ola,\nVoce foi convidado para o nosso sistema. Se voce deseja juntar-se a nos, clique no link abaixo.\n"
    "Sua senha temporaria e %s e e valida por 72 horas.\n\n"
    "Hallo,\nSie wurden zu unserem System eingeladen. Wenn Sie sich uns anschliessen m\xF6"
    "chten, klicken Sie auf den folgenden Link.\n"
    "Ihr Tempor\xE4"
    "res Passwort ist %s und es ist 72 Stunden lang g\xFC"
    "ltig.\n\n";
constexpr const char acceptInvitePath[] = "CGIs/kelBaxAcceptInvite.cgi?user=";

// A mail body that carries a temporary password: wiped when it goes away. Its whole room is
// reserved up front so that appending never leaves a copy behind in freed memory.
class mailBodyWithSecret {
public:
  explicit mailBodyWithSecret(std::size_t room) { text_.reserve(room); }
  mailBodyWithSecret(const mailBodyWithSecret &) = delete;
  mailBodyWithSecret &operator=(const mailBodyWithSecret &) = delete;
  ~mailBodyWithSecret() { KelBaxWipeMemory(text_.data(), text_.size()); }
  std::string &text() { return text_; }

private:
  std::string text_;
};

void composeInvitation(mailBodyWithSecret &body, const kelBaxSecret &temporaryPassword,
                       const std::string &nickname) {
  std::string &text = body.text();
  const std::string_view format(invitationText);
  std::size_t start = 0;
  for (std::size_t mark = format.find("%s"); mark != std::string_view::npos; mark = format.find("%s", start)) {
    text.append(format.substr(start, mark - start));
    text.append(temporaryPassword.view());
    start = mark + 2;
  }
  text.append(format.substr(start));
  text.append(kelBaxWebBaseUrl);
  text.append(acceptInvitePath);
  text.append(nickname);
}

// A byte that would end a field or a line of the data files.
bool breaksLineFormat(const std::string &text) { return text.find_first_of(":\n\r") != std::string::npos; }

// The code of the path refused before anything is created, from whether the users file exists.
kelBaxErrorType pathRefusal(bool usersFileMissing, std::uint64_t profile) {
  if (usersFileMissing && profile != 1)
    return kelBaxInvalidProfile;
  if (!usersFileMissing && profile == 1)
    return kelBaxUsersFileAlreadyExists;
  return kelBaxOk;
}

// Whatever is filed under the new id cannot belong to the new account (the id was free): a stale
// invitation would let its holder take the account over, a stale request would keep it from logging
// in. Both go in the same commit. A missing invitations file stays missing unless an invitation is
// filed.
kelBaxErrorType stageWithoutLeftovers(kelBaxStoreTransaction &transaction,
                                      const kelBaxConfigurationOptionsType &configuration, std::uint64_t id,
                                      const kelBaxInvitationDataType *invitation) {
  if (const kelBaxErrorType code = KelBaxStageWithoutMaintenanceLeftovers(transaction, configuration, id);
      code != kelBaxOk)
    return code;
  std::string invitationsFile;
  if (const kelBaxErrorType code = KelBaxGetInvitationsFileName(&configuration, &invitationsFile); code != kelBaxOk)
    return code;
  std::string invitationsContent;
  bool missing = false;
  if (const kelBaxErrorType code = KelBaxReadWholeFile(invitationsFile, &invitationsContent, &missing);
      code != kelBaxOk && !missing)
    return code;
  std::vector<kelBaxInvitationDataType> invitations;
  bool stale = false;
  if (!missing && KelBaxGetInvitationList(&invitations, &configuration) == kelBaxOk)
    stale = std::erase_if(invitations, [id](const kelBaxInvitationDataType &filed) { return filed.userId == id; }) > 0;
  if (stale) {
    if (invitation != nullptr)
      invitations.push_back(*invitation);
    if (const kelBaxErrorType code = KelBaxBuildInvitationsFileContent(invitations, true, &invitationsContent);
        code != kelBaxOk)
      return code;
  } else if (invitation != nullptr) {
    if (const kelBaxErrorType code = KelBaxAppendInvitationToContent(*invitation, &invitationsContent);
        code != kelBaxOk)
      return code;
  }
  if (stale || invitation != nullptr)
    if (const kelBaxErrorType code = transaction.stage(configuration.invitedUsersDataFilename,
                                                       std::move(invitationsContent), kelBaxNoBackup);
        code != kelBaxOk)
      return code;

  std::vector<kelBaxRequestDataType> requests;
  std::string requestsFile;
  if (KelBaxGetRequestsFileName(&configuration, &requestsFile) != kelBaxOk || access(requestsFile.c_str(), F_OK) != 0 ||
      KelBaxGetRequestList(&requests, &configuration) != kelBaxOk)
    return kelBaxOk;
  if (std::erase_if(requests, [id](const kelBaxRequestDataType &filed) { return filed.userId == id; }) == 0)
    return kelBaxOk;
  std::string requestsContent;
  if (const kelBaxErrorType code = KelBaxBuildRequestsFileContent(requests, &requestsContent); code != kelBaxOk)
    return code;
  return transaction.stage(configuration.requestingUsersDataFilename, std::move(requestsContent), kelBaxNoBackup);
}

} // namespace

void KelBaxSetInvitationClock(kelBaxClockFunctionType clock) { invitationClock = clock; }

std::uint64_t KelBaxGetInvitationClock() {
  if (invitationClock != nullptr)
    return invitationClock();
  return static_cast<std::uint64_t>(std::time(nullptr));
}

kelBaxErrorType KelBaxAddUser(const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *newUser) {
  if (newUser == nullptr)
    return kelBaxInvalidUserData;
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // The record becomes one line of the users file: a separator inside a field would forge others.
  if (breaksLineFormat(newUser->nickname) || breaksLineFormat(newUser->password) ||
      breaksLineFormat(newUser->name) || breaksLineFormat(newUser->email))
    return kelBaxInvalidUserData;
  std::string usersFile;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(configuration, &usersFile); code != kelBaxOk)
    return code;
  const bool invitation = newUser->password.empty();

  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk) {
    // Without the lock nothing can be created; the refusals that touch nothing still answer first.
    const kelBaxErrorType refusal = pathRefusal(access(usersFile.c_str(), F_OK) != 0, newUser->profile);
    return refusal != kelBaxOk ? refusal : code;
  }

  std::string content;
  bool missing = false;
  const kelBaxErrorType readCode = KelBaxReadWholeFile(usersFile, &content, &missing);
  if (const kelBaxErrorType refusal = pathRefusal(missing, newUser->profile); refusal != kelBaxOk)
    return refusal;
  if (missing) {
    // The first account: the single administrator line, id 0 whatever the record holds, without
    // newline.
    kelBaxUserDataType administrator;
    administrator.nickname = newUser->nickname;
    administrator.password = newUser->password;
    administrator.profile = newUser->profile;
    administrator.name = newUser->name;
    administrator.email = newUser->email;
    std::string first;
    if (const kelBaxErrorType code = KelBaxBuildUsersFileContent({administrator}, false, &first); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code =
            transaction.stage(configuration->usersDataFilename, std::move(first), kelBaxKeepBackup);
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = stageWithoutLeftovers(transaction, *configuration, 0, nullptr);
        code != kelBaxOk)
      return code;
    return transaction.commit() == kelBaxOk ? kelBaxOk : kelBaxCouldNotOpenFile;
  }
  // A users file that exists but cannot be read is never taken for a missing one and replaced.
  if (readCode != kelBaxOk)
    return readCode;

  std::vector<kelBaxUserDataType> users;
  std::uint64_t newId = 0;
  std::size_t place = 0;
  bool gapFound = false;
  for (const std::string_view line : KelBaxSplitLines(content)) {
    kelBaxUserDataType record;
    if (const kelBaxErrorType code = KelBaxParseUserLine(line, &record); code != kelBaxOk)
      return code;
    if (record.nickname == newUser->nickname)
      return kelBaxNicknameAlreadyExists;
    if (record.email == newUser->email)
      return kelBaxEmailAlreadyExists;
    if (!gapFound && !users.empty() && record.userId != users.back().userId + 1) {
      newId = users.back().userId + 1;
      place = users.size();
      gapFound = true;
    }
    users.push_back(std::move(record));
  }
  if (!gapFound) {
    // The record count, for every file that starts at 0; a file that starts higher (an emptied
    // file filled again after a removal) would give an id that is taken.
    newId = users.empty() ? 0 : users.back().userId + 1;
    place = users.size();
  }
  // Drawn and encoded before anything is staged: the account and its invitation go in one commit.
  kelBaxSecret temporaryPassword;
  kelBaxInvitationDataType pending;
  if (invitation) {
    if (const kelBaxErrorType code =
            KelBaxCreateRandomString(kelBaxPasswordCharacters, kelBaxTemporaryPasswordLength, &temporaryPassword);
        code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code =
            KelBaxEncodePasswordWithSpecificAlgorithm(&temporaryPassword, kelBaxSha512, &pending.temporaryPassword);
        code != kelBaxOk)
      return code;
    pending.userId = newId;
    pending.expirationTime = KelBaxGetInvitationClock() + kelBaxInvitationValidity;
  }

  kelBaxUserDataType added;
  added.userId = newId;
  added.nickname = newUser->nickname;
  added.password = newUser->password;
  added.profile = newUser->profile;
  added.name = newUser->name;
  added.email = newUser->email;
  users.insert(users.begin() + static_cast<std::ptrdiff_t>(place), std::move(added));

  std::string newContent;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent(users, false, &newContent); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration->usersDataFilename, std::move(newContent), kelBaxKeepBackup);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          stageWithoutLeftovers(transaction, *configuration, newId, invitation ? &pending : nullptr);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = transaction.commit(); code != kelBaxOk)
    return code;
  transaction.close();
  newUser->userId = newId;
  if (!invitation)
    return kelBaxOk;

  mailBodyWithSecret body(sizeof invitationText + 3 * temporaryPassword.size() + sizeof kelBaxWebBaseUrl +
                          sizeof acceptInvitePath + newUser->nickname.size());
  composeInvitation(body, temporaryPassword, newUser->nickname);
  temporaryPassword.clear();
  return KelBaxSendNotificationMail(newUser->email, KelBaxFormat("%s", configuration->projectName.c_str()),
                                    body.text());
}
