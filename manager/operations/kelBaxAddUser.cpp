#include "kelBaxAddUser.h"

#include <string>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxNewInvitation.h"
#include "kelBaxProfiles.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"

namespace {

// A byte that would end a field or a line of the data files.
bool breaksLineFormat(const std::string &text) { return text.find_first_of(":\n\r") != std::string::npos; }

// The code of the path refused before anything is created, from whether the store is new.
kelBaxErrorType pathRefusal(bool fresh, std::uint64_t profile) {
  if (fresh && profile != kelBaxAdministratorProfile)
    return kelBaxInvalidProfile;
  if (!fresh && profile == kelBaxAdministratorProfile)
    return kelBaxUsersFileAlreadyExists;
  return kelBaxOk;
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
  const bool invitation = newUser->password.empty();

  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change); code != kelBaxOk) {
    // Without the change nothing can be created; the refusals that touch nothing still answer first.
    bool fresh = false;
    if (change.store == nullptr)
      return code;
    if (const kelBaxErrorType looked = change.store->looksNew(&fresh); looked != kelBaxOk)
      return looked;
    const kelBaxErrorType refusal = pathRefusal(fresh, newUser->profile);
    return refusal != kelBaxOk ? refusal : code;
  }
  bool fresh = false;
  if (const kelBaxErrorType code = change->isNew(&fresh); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType refusal = pathRefusal(fresh, newUser->profile); refusal != kelBaxOk)
    return refusal;

  // What the nickname's choice read still holds where the store is as it found it.
  const bool prepared =
      plan != nullptr && plan->ready && plan->nickname == newUser->nickname && plan->email == newUser->email;
  kelBaxUserDataType record;
  KelBaxCopyStoredUserFields(*newUser, &record);
  if (const kelBaxErrorType code = change->addPreparedUser(&record, prepared ? plan->preparation.get() : nullptr);
      code != kelBaxOk)
    return code;
  const std::uint64_t newId = record.userId;
  // The first account of a new system is never an invitation: nobody could accept it.
  const bool invited = invitation && !fresh;
  kelBaxSecret temporaryPassword;
  if (invited) {
    kelBaxInvitationDataType pending;
    if (const kelBaxErrorType code = KelBaxDrawInvitation(newId, temporaryPassword, pending); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = change->putInvitation(pending); code != kelBaxOk)
      return code;
  }
  if (const kelBaxErrorType code = change->commit(); code != kelBaxOk)
    return fresh ? KelBaxStoreCommitAnswer(code) : code;
  // Before any mail: the next run may change the store meanwhile.
  change->close();
  newUser->userId = newId;
  if (!invited)
    return kelBaxOk;

  return KelBaxMailInvitation(*configuration, newUser->nickname, newUser->email, temporaryPassword);
}
