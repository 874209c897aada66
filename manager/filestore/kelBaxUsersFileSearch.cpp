#include "kelBaxUsersFileSearch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kelBaxGetUsers.h"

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

// The file is mapped rather than read: most of a read's time would be the copy of a file the search
// only looks through. Commits replace the file by renaming, so the mapped one stays whole.
std::optional<kelBaxUserDataType> KelBaxSearchUsersFile(const kelBaxConfigurationOptionsType &configuration,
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
