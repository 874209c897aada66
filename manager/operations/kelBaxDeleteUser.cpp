#include "kelBaxAccountSessions.h"
#include "kelBaxDeleteUser.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxNotificationMail.h"
#include "kelBaxStore.h"
#include "kelBaxTextFormat.h"

namespace {

std::string deletionMailBody(const std::string &nickname) {
  const char *name = nickname.c_str();
  return KelBaxFormat("Hi,\nyour account %s has been deleted: you can no longer log in.\n\nOla,\nsua conta %s foi "
                      "excluida: voce nao pode mais entrar no sistema.\n\nHallo,\nIhr Konto %s wurde geloescht: Sie "
                      "koennen sich nicht mehr anmelden.",
                      name, name, name);
}

struct recipientType {
  std::string address;
  std::string body;
};

// The accounts of the refused requesters, in store order.
class refusedVisitor final : public kelBaxUserVisitor {
public:
  explicit refusedVisitor(const std::set<std::uint64_t> &refused) : refused_(refused) {}
  bool KelBaxWants(const kelBaxUserLineView &account) override { return refused_.contains(account.userId); }
  void KelBaxBegin() override { accounts.clear(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    KelBaxCopyUserLineView(account, &accounts.emplace_back());
  }
  std::vector<kelBaxUserDataType> accounts;

private:
  const std::set<std::uint64_t> &refused_;
};

// Stages away the invitations, locks and e-mail changes of the gone ids; a kind that loses nothing is
// left as it is.
kelBaxErrorType stageWithoutRecordsOf(kelBaxStoreChange &change, const std::set<std::uint64_t> &gone) {
  std::vector<kelBaxInvitationDataType> invitations;
  if (const kelBaxErrorType code = change.invitations(&invitations); code != kelBaxOk)
    return code;
  for (const kelBaxInvitationDataType &invitation : invitations)
    if (gone.contains(invitation.userId))
      if (const kelBaxErrorType code = change.removeInvitation(invitation.userId); code != kelBaxOk)
        return code;
  std::vector<kelBaxLockedUserDataType> locked;
  if (const kelBaxErrorType code = change.lockedUsers(&locked); code != kelBaxOk)
    return code;
  for (const kelBaxLockedUserDataType &lock : locked)
    if (gone.contains(lock.userId))
      if (const kelBaxErrorType code = change.removeLockedUser(lock.userId); code != kelBaxOk)
        return code;
  std::vector<kelBaxEmailChangeDataType> changes;
  if (const kelBaxErrorType code = change.emailChanges(&changes); code != kelBaxOk)
    return code;
  for (const kelBaxEmailChangeDataType &pending : changes)
    if (gone.contains(pending.userId))
      if (const kelBaxErrorType code = change.removeEmailChange(pending.userId); code != kelBaxOk)
        return code;
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxDeleteUser(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                                 const char *nickname) {
  if (configuration == nullptr || callerNickname == nullptr || nickname == nullptr)
    return kelBaxNullPointer;
  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change); code != kelBaxOk)
    return code;
  std::vector<kelBaxRequestDataType> requests;
  if (const kelBaxErrorType code = change->requests(&requests); code != kelBaxOk)
    return code;
  kelBaxUserDataType caller;
  kelBaxUserDataType target;
  bool found = false;
  if (const kelBaxErrorType code = change->userByNickname(callerNickname, &caller, &found); code != kelBaxOk)
    return code;
  if (!found)
    return kelBaxUserNotFound;
  if (const kelBaxErrorType code = change->userByNickname(nickname, &target, &found); code != kelBaxOk)
    return code;
  if (!found)
    return kelBaxUserNotFound;
  if (target.userId == kelBaxAdministratorUserId || !KelBaxHasRightsOver(caller, target))
    return kelBaxPermissionDenied;

  // Those who named the account as friend lose their accounts with it.
  const std::uint64_t targetId = target.userId;
  std::set<std::uint64_t> refused;
  for (const kelBaxRequestDataType &request : requests)
    if (request.friendId == targetId && request.userId != targetId)
      refused.insert(request.userId);
  std::vector<recipientType> recipients{{target.email, deletionMailBody(target.nickname)}};
  std::set<std::uint64_t> gone{targetId};
  if (!refused.empty()) {
    refusedVisitor visitor(refused);
    if (const kelBaxErrorType code = change->visitUsers(visitor); code != kelBaxOk)
      return code;
    const std::string disapproval = KelBaxDisapprovalMailBody(target.name);
    for (const kelBaxUserDataType &account : visitor.accounts) {
      gone.insert(account.userId);
      recipients.push_back({account.email, disapproval});
    }
  }

  for (const std::uint64_t userId : gone)
    if (const kelBaxErrorType code = change->removeUser(userId); code != kelBaxOk)
      return code;
  // A request naming the account goes even when its requester's account has gone already. One
  // naming a refused requester as friend stays, as a disapproval leaves it: dropping it would let its
  // own requester in unapproved.
  std::set<std::uint64_t> requestsGone;
  for (const kelBaxRequestDataType &request : requests)
    if (gone.contains(request.userId) || request.friendId == targetId)
      requestsGone.insert(request.userId);
  for (const std::uint64_t userId : requestsGone)
    if (const kelBaxErrorType code = change->removeRequest(userId); code != kelBaxOk)
      return code;
  // A removal takes every request of its requester: one of a requester without account that names
  // somebody else is put back.
  for (const kelBaxRequestDataType &request : requests)
    if (requestsGone.contains(request.userId) && !gone.contains(request.userId) && request.friendId != targetId)
      if (const kelBaxErrorType code = change->putRequest(request); code != kelBaxOk)
        return code;
  if (const kelBaxErrorType code = stageWithoutRecordsOf(*change, gone); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change->commit(); code != kelBaxOk)
    return KelBaxStoreCommitAnswer(code);
  change->close();
  // Whoever is signed in to the account signs in again, by the rules the account now has.
  KelBaxEndAccountSession(*configuration, target.nickname);

  // Every mail is tried: one refused address keeps nobody else from being told.
  kelBaxErrorType result = kelBaxOk;
  const std::string subject = KelBaxFormat("%s", configuration->projectName.c_str());
  for (const recipientType &recipient : recipients)
    if (KelBaxSendNotificationMail(*configuration, recipient.address, subject, recipient.body) != kelBaxOk)
      result = kelBaxCouldNotSendEmail;
  return result;
}
