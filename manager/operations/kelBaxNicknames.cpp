/*
 * Turns a full name into two dotted lower-case candidates and asks the store for one that is still
 * free. KelBaxCreateNickname works on the text alone; selectNickname passes its result to one
 * snapshot read, and both public selectors are thin entries to it. They differ in the e-mail
 * address: with one, the plan comes back ready for the addition that follows, without one it is
 * thrown away.
 */
#include "kelBaxNicknames.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kelBaxFunctions.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxCreateNickname(const char *fullName, std::string *firstNickname, std::string *secondNickname) {
  if (fullName == nullptr || firstNickname == nullptr)
    return kelBaxNullPointer;
  if (KelBaxCheckStringField(fullName, kelBaxNameCharacters, 3, 256) != kelBaxOk)
    return kelBaxInvalidName;
  // From here on a failure leaves the outputs empty; the refusals above leave them as the caller
  // passed them.
  firstNickname->clear();
  if (secondNickname != nullptr)
    secondNickname->clear();

  std::string lowered(fullName);
  for (char &character : lowered)
    if (character >= 'A' && character <= 'Z')
      character = static_cast<char>(character - 'A' + 'a');

  // The kept words are views into lowered, which must stay unchanged until the candidates are
  // built.
  std::vector<std::string_view> kept;
  std::string_view rest(lowered);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    // For the last word find gives npos, which the minimum turns into the length of what remains.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    // The first word stays whatever its length: "Alpha de Bravo Charlie" keeps alpha, bravo and
    // charlie, and yields alpha.charlie, then alpha.bravo.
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

// One read of the store's accounts (its failure first, as the store gives it), then the first
// candidate that no account carries.
kelBaxErrorType selectNickname(const char *fullName, const std::string *email, std::string *nickname,
                               const kelBaxConfigurationOptionsType *configuration, kelBaxAdditionPlan &plan) {
  if (fullName == nullptr)
    return kelBaxInvalidName;
  if (nickname == nullptr)
    return kelBaxInvalidNickname;
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // A plan used before must not look ready, nor keep an older read, if this call fails.
  plan.ready = false;
  plan.preparation.reset();
  std::vector<std::string> candidates(2);
  // A name that yields no candidates still goes to the store, with an empty list, so that a failed
  // read is reported rather than kelBaxCannotCreateNickname.
  const bool derived = KelBaxCreateNickname(fullName, &candidates[0], &candidates[1]) == kelBaxOk;
  if (!derived)
    candidates.clear();
  std::size_t chosen = 0;
  {
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = snapshot->freeNickname(candidates, email, &chosen, &plan.preparation);
        code != kelBaxOk)
      return code;
  }
  // An index at or past the end of the list names no candidate; what the read prepared is then of
  // no use and is dropped.
  if (!derived || chosen >= candidates.size()) {
    plan.preparation.reset();
    return kelBaxCannotCreateNickname;
  }
  *nickname = candidates[chosen];
  plan.nickname = candidates[chosen];
  if (email != nullptr)
    plan.email = *email;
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
