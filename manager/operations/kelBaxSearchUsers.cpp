#include "kelBaxSearchUsers.h"

#include <string_view>

#include "kelBaxStoreLock.h"

namespace {

// Only "a" to "z" change, whatever locale a library may have set: bytes of 128 and above stay.
void foldToUpperCase(std::string &text) {
  for (char &character : text)
    if (character >= 'a' && character <= 'z')
      character = static_cast<char>(character - 'a' + 'A');
}

bool containsFolded(std::string text, std::string_view foldedPattern) {
  foldToUpperCase(text);
  return text.find(foldedPattern) != std::string::npos;
}

bool inUse(const std::string *pattern) { return pattern != nullptr && !pattern->empty(); }

} // namespace

kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile,
                                  std::vector<kelBaxUserDataType> &result) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // Empty patterns pass here and only switch their criterion off below.
  if (namePattern == nullptr && emailPattern == nullptr && profile == 0)
    return kelBaxNullPointer;
  std::vector<kelBaxUserDataType> users;
  {
    const kelBaxStoreReadLock readLock(configuration);
    if (readLock.code() != kelBaxOk)
      return readLock.code();
    if (const kelBaxErrorType code = KelBaxGetUsers(&users, configuration); code != kelBaxOk)
      return code;
  }
  if (inUse(namePattern))
    foldToUpperCase(*namePattern);
  if (inUse(emailPattern))
    foldToUpperCase(*emailPattern);

  std::vector<kelBaxUserDataType> found;
  for (kelBaxUserDataType &account : users) {
    if (profile != 0 && account.profile != profile)
      continue;
    if (inUse(namePattern) && !containsFolded(account.name, *namePattern))
      continue;
    if (inUse(emailPattern) && !containsFolded(account.email, *emailPattern))
      continue;
    found.push_back(std::move(account));
  }
  result = std::move(found);
  return kelBaxOk;
}
