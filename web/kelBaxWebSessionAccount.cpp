#include "kelBaxWebSessionAccount.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelBaxLockedUsers.h"
#include "kelBaxStore.h"

namespace {

// The account's line among whole lines: the text ":nickname:" is looked for, not every line parsed,
// since the check runs before every protected file a web server serves. A match may be another
// field (a name or a profile written like the nickname), so each is parsed and its nickname compared.
bool findInLines(std::string_view lines, std::string_view nickname, std::string_view needle,
                 kelBaxUserDataType &record) {
  std::size_t from = 0;
  while (from < lines.size()) {
    const void *hit = ::memmem(lines.data() + from, lines.size() - from, needle.data(), needle.size());
    if (hit == nullptr)
      return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(hit) - lines.data());
    const std::size_t start = lines.rfind('\n', at);
    const std::size_t lineStart = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t end = lines.find('\n', at);
    const std::size_t lineEnd = end == std::string_view::npos ? lines.size() : end;
    kelBaxUserLineView account;
    if (KelBaxParseUserLineView(lines.substr(lineStart, lineEnd - lineStart), &account) == kelBaxOk &&
        account.nickname == nickname) {
      KelBaxCopyUserLineView(account, &record);
      return true;
    }
    from = at + 1;
  }
  return false;
}

} // namespace

// Only the account's own line is checked: a bad line elsewhere in the file, which fails every full
// read, does not keep a signed-in person out of the project's pages. The file is mapped rather than
// read: most of a read's time would be the copy of a file the search only looks through. Commits
// replace the file by renaming, so the mapped one stays whole.
std::optional<kelBaxUserDataType> KelBaxFindAccountOfNickname(const kelBaxConfigurationOptionsType &configuration,
                                                              std::string_view nickname) {
  std::string fileName;
  if (KelBaxGetUsersFileName(&configuration, &fileName) != kelBaxOk)
    return std::nullopt;
  const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return std::nullopt;
  struct stat status {};
  void *mapped = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    size = static_cast<std::size_t>(status.st_size);
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
  }
  ::close(descriptor);
  if (mapped == MAP_FAILED)
    return std::nullopt;
  std::string needle(1, ':');
  needle.append(nickname);
  needle.push_back(':');
  kelBaxUserDataType record;
  const bool found = findInLines(std::string_view(static_cast<const char *>(mapped), size), nickname, needle, record);
  ::munmap(mapped, size);
  if (!found)
    return std::nullopt;
  return record;
}

namespace {

// On a database the account and its lock are two lookups of one snapshot: no file to map.
std::optional<kelBaxUserDataType> findInStore(const kelBaxConfigurationOptionsType &configuration,
                                              std::string_view nickname) {
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (KelBaxOpenSnapshot(configuration, &snapshot) != kelBaxOk)
    return std::nullopt;
  kelBaxUserDataType account;
  bool found = false;
  if (snapshot->userByNickname(nickname, &account, &found) != kelBaxOk || !found)
    return std::nullopt;
  std::vector<kelBaxLockedUserDataType> locked;
  if (snapshot->lockedUsers(&locked) != kelBaxOk ||
      std::any_of(locked.begin(), locked.end(),
                  [&account](const kelBaxLockedUserDataType &lock) { return lock.userId == account.userId; }))
    return std::nullopt;
  return account;
}

} // namespace

std::optional<kelBaxUserDataType> KelBaxFindWebSessionAccount(const kelBaxConfigurationOptionsType &configuration) {
  const std::optional<std::string> nickname = KelBaxFindWebSessionNickname(configuration);
  if (!nickname)
    return std::nullopt;
  std::optional<kelBaxUserDataType> account;
  if (configuration.storeKind == kelBaxStoreInPostgres) {
    account = findInStore(configuration, *nickname);
  } else {
    account = KelBaxFindAccountOfNickname(configuration, *nickname);
    std::vector<kelBaxLockedUserDataType> locked;
    if (account && (KelBaxGetLockedUsers(&locked, &configuration) != kelBaxOk ||
                    KelBaxFindLockedUser(locked, account->userId) != nullptr))
      account.reset();
  }
  if (!account)
    return std::nullopt;
  // The encoding is nobody's business past this point.
  account->password.clear();
  return account;
}
