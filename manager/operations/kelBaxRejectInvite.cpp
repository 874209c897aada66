#include "kelBaxRejectInvite.h"

#include "kelBaxFindInvitation.h"
#include "kelBaxFunctions.h"
#include "kelBaxTextFormat.h"

namespace {

constexpr const char farewellText[] =
    "Hello, %s\n\n Your data was removed from our system. Thanks for your attention.\n\n"
    "Ola, %s\n\n seus dados foram removidos do nosso sistema. Obrigado pela atencao.\n\n"
    "Hallo, %s\n\nIhre Informationen wurden aus unserer Datenbank entfernt. Danke fur Ihre Aufmerksamkeit.";

// The invited account goes, staged in change.
kelBaxErrorType removeAccount(kelBaxStoreChange &change, std::uint64_t userId) {
  kelBaxUserDataType account;
  bool found = false;
  if (const kelBaxErrorType code = change.userById(userId, &account, &found); code != kelBaxOk)
    return code;
  // Only an account that still awaits acceptance goes: a stale invitation must not remove an
  // account that a later addition gave the same id.
  if (!found || !account.password.empty())
    return kelBaxInvitationNotFound;
  // Never used: the file store keeps no backup generation for it.
  return change.removeUser(userId, true);
}

} // namespace

kelBaxErrorType KelBaxRejectInvite(const kelBaxConfigurationOptionsType *configuration, kelBaxSecret *temporaryPassword,
                                   const kelBaxUserDataType *invitedUser) {
  if (invitedUser == nullptr || temporaryPassword == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  const char *nickname = invitedUser->nickname.c_str();
  return KelBaxAnswerInvitation(
      configuration, temporaryPassword, invitedUser, false,
      [&](kelBaxStoreChange &change) { return removeAccount(change, invitedUser->userId); },
      KelBaxFormat(farewellText, nickname, nickname, nickname));
}
