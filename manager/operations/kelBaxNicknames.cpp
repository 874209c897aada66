#include "kelBaxNicknames.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"

kelBaxErrorType KelBaxCreateNickname(const char *fullName, std::string *firstNickname, std::string *secondNickname) {
  if (fullName == nullptr || firstNickname == nullptr)
    return kelBaxNullPointer;
  if (KelBaxCheckStringField(fullName, kelBaxNameCharacters, 3, 256) != kelBaxOk)
    return kelBaxInvalidName;
  firstNickname->clear();
  if (secondNickname != nullptr)
    secondNickname->clear();

  std::string lowered(fullName);
  for (char &character : lowered)
    if (character >= 'A' && character <= 'Z')
      character = static_cast<char>(character - 'A' + 'a');

  std::vector<std::string_view> kept;
  std::string_view rest(lowered);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (kept.empty() || word.size() > 3)
      kept.push_back(word);
  }
  if (kept.size() < 3)
    return kelBaxInvalidName;

  std::string first = std::string(kept.front()) + "." + std::string(kept.back());
  std::string second = std::string(kept.front()) + "." + std::string(kept[kept.size() - 2]);
  // A longer nickname could not be stored: the readers refuse it.
  if (first.size() > kelBaxMaximumNicknameLength || second.size() > kelBaxMaximumNicknameLength)
    return kelBaxInvalidName;
  *firstNickname = std::move(first);
  if (secondNickname != nullptr)
    *secondNickname = std::move(second);
  return kelBaxOk;
}

namespace {

// One streaming read of the users file (its failure first, as the reader gives it), then the first
// candidate that no account carries.
kelBaxErrorType selectNickname(const char *fullName, const std::string *email, std::string *nickname,
                               const kelBaxConfigurationOptionsType *configuration, kelBaxAdditionPlan &plan) {
  if (fullName == nullptr)
    return kelBaxInvalidName;
  if (nickname == nullptr)
    return kelBaxInvalidNickname;
  if (configuration == nullptr)
    return kelBaxNullPointer;
  plan.ready = false;
  std::vector<std::string> candidates(2);
  const bool derived = KelBaxCreateNickname(fullName, &candidates[0], &candidates[1]) == kelBaxOk;
  if (!derived)
    candidates.clear();
  kelBaxUsersFileScan &scan = plan.scan;
  if (const kelBaxErrorType code = scan.open(configuration); code != kelBaxOk)
    return code;
  std::optional<std::string_view> address;
  if (email != nullptr)
    address = *email;
  if (const kelBaxErrorType code = scan.read(candidates, address, false); code != kelBaxOk)
    return code;
  if (!derived)
    return kelBaxCannotCreateNickname;
  std::size_t chosen = 0;
  if (scan.nicknameAt(0) == kelBaxUsersFileScan::kelBaxNotFound)
    chosen = 0;
  else if (scan.nicknameAt(1) == kelBaxUsersFileScan::kelBaxNotFound)
    chosen = 1;
  else
    return kelBaxCannotCreateNickname;
  *nickname = candidates[chosen];
  plan.nickname = candidates[chosen];
  if (email != nullptr)
    plan.email = *email;
  plan.candidates = candidates;
  plan.chosen = chosen;
  plan.ready = email != nullptr;
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxSelectNickname(const char *fullName, std::string *nickname,
                                     const kelBaxConfigurationOptionsType *configuration) {
  kelBaxAdditionPlan plan;
  return selectNickname(fullName, nullptr, nickname, configuration, plan);
}

kelBaxErrorType KelBaxSelectNicknameForAddition(const char *fullName, const std::string &email, std::string *nickname,
                                                const kelBaxConfigurationOptionsType *configuration,
                                                kelBaxAdditionPlan *plan) {
  if (plan == nullptr)
    return kelBaxNullPointer;
  return selectNickname(fullName, &email, nickname, configuration, *plan);
}
