#include "kelBaxAddUser.h"

#include <ctime>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"
#include "kelBaxInvitations.h"
#include "kelBaxNewInvitation.h"
#include "kelBaxProfiles.h"
#include "kelBaxSecret.h"
#include "kelBaxRequests.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxStoreTransaction.h"

namespace {

// The record as it is stored: id given, the confirmations left out.
kelBaxUserDataType storedRecord(const kelBaxUserDataType &newUser, std::uint64_t id) {
  kelBaxUserDataType record;
  KelBaxCopyStoredUserFields(newUser, &record);
  record.userId = id;
  return record;
}

// A byte that would end a field or a line of the data files.
bool breaksLineFormat(const std::string &text) { return text.find_first_of(":\n\r") != std::string::npos; }

// The code of the path refused before anything is created, from whether the users file exists.
kelBaxErrorType pathRefusal(bool usersFileMissing, std::uint64_t profile) {
  if (usersFileMissing && profile != kelBaxAdministratorProfile)
    return kelBaxInvalidProfile;
  if (!usersFileMissing && profile == kelBaxAdministratorProfile)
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
    if (const kelBaxErrorType code =
            transaction.stage(configuration.invitedUsersDataFilename, std::move(invitationsContent), kelBaxNoBackup);
        code != kelBaxOk)
      return code;

  std::vector<kelBaxRequestDataType> requests;
  std::string requestsFile;
  if (KelBaxGetRequestsFileName(&configuration, &requestsFile) != kelBaxOk || access(requestsFile.c_str(), F_OK) != 0 ||
      KelBaxGetRequestList(&requests, &configuration) != kelBaxOk)
    return kelBaxOk;
  if (std::erase_if(requests, [id](const kelBaxRequestDataType &filed) { return filed.userId == id; }) == 0)
    return kelBaxOk;
  return KelBaxStageRequests(transaction, configuration, requests);
}

// The first account of a new system: the single administrator line, id 0 whatever the record
// holds, without newline.
kelBaxErrorType addFirstAccount(kelBaxStoreTransaction &transaction,
                                const kelBaxConfigurationOptionsType &configuration,
                                const kelBaxUserDataType &newUser) {
  std::string first;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent({storedRecord(newUser, 0)}, false, &first);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code =
          transaction.stage(configuration.usersDataFilename, std::move(first), kelBaxKeepBackup);
      code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = stageWithoutLeftovers(transaction, configuration, 0, nullptr); code != kelBaxOk)
    return code;
  const kelBaxErrorType code = transaction.commit();
  return code == kelBaxOk ? kelBaxOk : KelBaxCommitFailureAnswer(code);
}

} // namespace

kelBaxErrorType KelBaxAddUser(const kelBaxConfigurationOptionsType *configuration, kelBaxUserDataType *newUser,
                              const kelBaxAdditionPlan *plan) {
  if (newUser == nullptr)
    return kelBaxInvalidUserData;
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // The record becomes one line of the users file: a separator inside a field would forge others.
  if (breaksLineFormat(newUser->nickname) || breaksLineFormat(newUser->password) || breaksLineFormat(newUser->name) ||
      breaksLineFormat(newUser->email))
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

  // What the nickname's choice read still holds when the file is the one it read: nothing else can
  // change it while the lock is held. A file that changed since is read again, from where it
  // differs when it only grew past the lines that read knew.
  const bool prepared =
      plan != nullptr && plan->ready && plan->nickname == newUser->nickname && plan->email == newUser->email;
  const bool planned = prepared && plan->scan.stillCurrent();
  kelBaxUsersFileScan ownScan;
  const kelBaxUsersFileScan &scan = planned ? plan->scan : ownScan;
  bool missing = false;
  const kelBaxErrorType readCode = planned ? kelBaxOk : ownScan.open(configuration, &missing);
  if (const kelBaxErrorType refusal = pathRefusal(missing, newUser->profile); refusal != kelBaxOk)
    return refusal;
  if (missing)
    return addFirstAccount(transaction, *configuration, *newUser);
  // A users file that exists but cannot be read is never taken for a missing one and replaced.
  if (readCode != kelBaxOk)
    return readCode;
  // A failed read's code comes back through the verdict below.
  if (!planned) {
    if (prepared)
      static_cast<void>(ownScan.readAfter(plan->scan, plan->candidates, newUser->email));
    else
      static_cast<void>(ownScan.read({newUser->nickname}, newUser->email, true));
  }
  if (const kelBaxErrorType code = scan.additionVerdict(prepared ? plan->chosen : 0); code != kelBaxOk)
    return code;
  const std::uint64_t newId = scan.newId();
  kelBaxSecret temporaryPassword;
  kelBaxInvitationDataType pending;
  if (invitation)
    if (const kelBaxErrorType code = KelBaxDrawInvitation(newId, temporaryPassword, pending); code != kelBaxOk)
      return code;

  kelBaxStagedContent newContent;
  if (const kelBaxErrorType code = scan.additionContent(storedRecord(*newUser, newId), &newContent); code != kelBaxOk)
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

  return KelBaxMailInvitation(*configuration, newUser->nickname, newUser->email, temporaryPassword);
}
