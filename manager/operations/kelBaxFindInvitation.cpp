#include "kelBaxFindInvitation.h"

#include <algorithm>

kelBaxErrorType KelBaxFindInvitation(const kelBaxConfigurationOptionsType *configuration, std::uint64_t userId,
                                     std::vector<kelBaxInvitationDataType> &invitations,
                                     kelBaxInvitationDataType &invitation) {
  if (const kelBaxErrorType code = KelBaxGetInvitationList(&invitations, configuration); code != kelBaxOk)
    return code;
  const auto matches = [userId](const kelBaxInvitationDataType &candidate) { return candidate.userId == userId; };
  const auto filed = std::find_if(invitations.begin(), invitations.end(), matches);
  if (filed == invitations.end())
    return kelBaxInvitationNotFound;
  invitation = *filed;
  return kelBaxOk;
}
