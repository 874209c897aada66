// -s, -S, -q and -Q: list users and pending registration requests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxGetPendingRegistrationRequests.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxGetUsers.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxSearchUsers.h"
#include "kelBaxStoreLock.h"

namespace {

const char *cliText(std::uint32_t message, const kelBaxRunState &state) {
  return KelBaxGetCliUserInterface(message, state.language);
}

// The rows of -s and -S, numbered from 1. Every heading is printed only once the list is in hand,
// so a failed read leaves nothing but its error line.
void printUserRows(const std::vector<kelBaxUserDataType> &users) {
  int number = 0;
  for (const kelBaxUserDataType &user : users)
    std::printf("%2i. %-20s%-40s%-40s%-2llu\n", ++number, user.nickname.c_str(), user.name.c_str(),
                user.email.c_str(), static_cast<unsigned long long>(user.profile));
}

void printRequesterTable(const std::vector<kelBaxUserDataType> &requesters, const kelBaxRunState &state) {
  std::printf("    %-20s%-40s%-40s\n", "NICKNAME", "NAME", "EMAIL");
  int number = 0;
  for (const kelBaxUserDataType &requester : requesters)
    std::printf("%2i. %-20s%-40s%-40s\n", ++number, requester.nickname.c_str(), requester.name.c_str(),
                requester.email.c_str());
  std::printf("\n %s: %i.\n", cliText(kelBaxTotalMessage, state), number);
}

// Like strtoull in base 10: the parser admits digits only, and a value past the largest 64-bit number
// stands for that number, as the profile of a new account does.
std::uint64_t profileFilter(const std::string &profile) {
  if (profile.empty())
    return 0;
  return std::strtoull(profile.c_str(), nullptr, 10);
}

} // namespace

kelBaxErrorType KelBaxRunShowCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  std::vector<kelBaxUserDataType> users;
  {
    const kelBaxStoreReadLock readLock(&state.configuration);
    if (readLock.code() != kelBaxOk)
      return KelBaxReportError(readLock.code(), state.language);
    if (const kelBaxErrorType result = KelBaxGetUsers(&users, &state.configuration); result != kelBaxOk)
      return KelBaxReportError(result, state.language);
  }
  std::printf("%s\n\n", cliText(kelBaxUsersListMessage, state));
  std::printf("    %-20s%-40s%-40s%-8s\n", "NICKNAME", "NAME", "EMAIL", "PROFILE");
  printUserRows(users);
  std::printf("\n %i %s.\n", static_cast<int>(users.size()), cliText(kelBaxResultsMessage, state));
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunSearchCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // The search folds its patterns in place; the run's arguments stay as given.
  std::string namePattern = state.argument(kelBaxUsernameSuboption);
  std::string emailPattern = state.argument(kelBaxEmailSuboption);
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType result =
          KelBaxSearchUsers(&state.configuration, &namePattern, &emailPattern,
                            profileFilter(state.argument(kelBaxProfileSuboption)), users);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s\n\n", cliText(kelBaxSearchResultsMessage, state));
  // NAME is 34 wide here, though the rows below keep 40: the search listing has always looked so.
  std::printf("    %-20s%-34s%-40s%-8s\n", "NICKNAME", "NAME", "EMAIL", "PROFILE");
  printUserRows(users);
  std::printf("\n %s: %i.\n", cliText(kelBaxTotalMessage, state), static_cast<int>(users.size()));
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunRequestCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  const std::string &friendNickname = state.argument(kelBaxUserSuboption);
  std::vector<kelBaxUserDataType> requesters;
  if (const kelBaxErrorType result =
          KelBaxGetPendingRegistrationRequestsPerUser(&state.configuration, friendNickname.c_str(), requesters);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s %s:\n\n", cliText(kelBaxPendingRequestsMessage, state), friendNickname.c_str());
  printRequesterTable(requesters, state);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunAllRequestsCommand(kelBaxRunState &state) {
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  std::vector<kelBaxUserDataType> requesters;
  if (const kelBaxErrorType result = KelBaxGetPendingRegistrationRequests(&state.configuration, requesters);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  std::printf("%s:\n\n", cliText(kelBaxPendingRequestsMessage, state));
  printRequesterTable(requesters, state);
  return kelBaxOk;
}
