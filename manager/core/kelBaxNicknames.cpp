/*
 * Builds two nickname candidates from a full name and picks the first one not found among the
 * stored accounts. The selector reads the users file, has both candidates made, and compares them
 * with the accounts' nicknames in one pass. Nothing is reserved, so the answer holds only for the
 * file as it was read.
 */
#include "kelBaxNicknames.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"

// The outputs are cleared once the name has passed its character check, so a later refusal leaves
// them empty, and fullName must not point into them.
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
    // "Ana de Souza Lima" keeps ana, souza and lima, giving ana.lima and ana.souza; the first word
    // stays whatever its length.
    if (kept.empty() || word.size() > 3)
      kept.push_back(word);
  }
  // With three kept words the last but one is never the first word itself; two would give a second
  // candidate like "ana.ana".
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

kelBaxErrorType KelBaxSelectNickname(const char *fullName, std::string *nickname,
                                     const kelBaxConfigurationOptionsType *configuration) {
  if (fullName == nullptr)
    return kelBaxInvalidName;
  if (nickname == nullptr)
    return kelBaxInvalidNickname;
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxUserDataType> users;
  if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
    return code;
  std::string first;
  std::string second;
  if (KelBaxCreateNickname(fullName, &first, &second) != kelBaxOk)
    return kelBaxCannotCreateNickname;
  // Both candidates may be the same text: "Ana Lima Lima" gives ana.lima twice, so one account can
  // take both and the call fails.
  bool firstTaken = false;
  bool secondTaken = false;
  for (const kelBaxUserDataType &user : users) {
    firstTaken = firstTaken || user.nickname == first;
    secondTaken = secondTaken || user.nickname == second;
  }
  if (!firstTaken)
    *nickname = first;
  else if (!secondTaken)
    *nickname = second;
  else
    return kelBaxCannotCreateNickname;
  return kelBaxOk;
}
