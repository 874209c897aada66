// Cookies and sessions: Set-Cookie lines, reading the request's cookies, session files.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>

#include "vyCgiInternal.h"
#include "vycgi.h"

extern "C" {

const char *const monthString[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const dayString[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char vyCgiCookieValidCharacteres[63] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // extern "C"

namespace {

constexpr std::size_t sessionValueLength = 64;
constexpr std::size_t alphabetSize = sizeof vyCgiCookieValidCharacteres - 1;
constexpr std::size_t expiryFieldSize = 4;
constexpr std::size_t valueFieldSize = sessionValueLength + 1;
constexpr std::size_t addressFieldOffset = expiryFieldSize + valueFieldSize;
constexpr std::size_t maximumSessionPathLength = 2048;
constexpr unsigned checkedNameLength = 1025;

std::time_t systemClock() { return std::time(nullptr); }
vycgi::ClockFunction clockSource = systemClock;

class FileDescriptor {
public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

private:
  int descriptor_;
};

// A line end would end the header line early and let the text forge further lines; a ";" would
// add attributes of its own choosing.
bool unsafeInCookieLine(const char *text) { return std::strpbrk(text, "\r\n;") != nullptr; }

// The name becomes a file name inside the directory, so it must not reach elsewhere; a path that
// does not fit is refused rather than cut, since a cut path names another file.
bool sessionPath(const char *directory, const char *name, std::string &path) {
  path = directory;
  path += '/';
  path += name;
  return path.size() <= maximumSessionPathLength;
}

bool readWholeFile(int descriptor, std::string &content) {
  content.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (got == 0)
      return true;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

bool writeWhole(int descriptor, const std::string &content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t done = ::write(descriptor, content.data() + written, content.size() - written);
    if (done < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  return true;
}

bool requestCameOverHttps() {
  const char *https = std::getenv("HTTPS");
  return https != nullptr && (https[0] == 'o' || https[0] == 'O') && (https[1] == 'n' || https[1] == 'N') &&
         https[2] == '\0';
}

// Writes the Set-Cookie line for texts already checked. A session cookie is kept from scripts
// and from requests that other sites start, and travels only over HTTPS when it came that way.
void writeCookieLine(const char *name, const char *value, int lifetime, bool session) {
  char date[64] = "";
  bool dated = false;
  if (lifetime != 0) {
    const std::time_t when = vycgi::currentTime() + lifetime;
    std::tm calendar{};
    if (::gmtime_r(&when, &calendar) != nullptr) {
      std::snprintf(date, sizeof date, "%s, %02d-%s-%04d %02d:%02d:%02d %s", dayString[calendar.tm_wday],
                    calendar.tm_mday, monthString[calendar.tm_mon], calendar.tm_year + 1900, calendar.tm_hour,
                    calendar.tm_min, calendar.tm_sec, calendar.tm_zone != nullptr ? calendar.tm_zone : "GMT");
      dated = true;
    }
  }
  std::printf("Set-Cookie: %s=%s", name, value);
  if (dated)
    std::printf(browser == vyCgiBrowserMsie ? "; expires %s" : "; expires=%s", date);
  if (session) {
    std::fputs("; HttpOnly; SameSite=Lax", stdout);
    if (requestCameOverHttps())
      std::fputs("; Secure", stdout);
  }
  std::fputs("\n", stdout);
}

struct SessionRecord {
  std::int32_t expiry = 0;
  std::string value;
  std::string address;
};

// Expiry and value; false when the file is too short or the value field has no terminator.
bool parseSessionHead(const std::string &content, SessionRecord &record) {
  if (content.size() < addressFieldOffset)
    return false;
  std::memcpy(&record.expiry, content.data(), expiryFieldSize);
  const std::size_t valueEnd = content.find('\0', expiryFieldSize);
  if (valueEnd >= addressFieldOffset)
    return false;
  record.value.assign(content, expiryFieldSize, valueEnd - expiryFieldSize);
  return true;
}

bool parseSession(const std::string &content, SessionRecord &record) {
  if (!parseSessionHead(content, record))
    return false;
  const std::size_t addressEnd = content.find('\0', addressFieldOffset);
  if (addressEnd == std::string::npos)
    return false;
  record.address.assign(content, addressFieldOffset, addressEnd - addressFieldOffset);
  return true;
}

// The file holds a signed 32-bit time; an expiry beyond its range is kept at the nearest end
// instead of wrapping into the past.
std::int32_t expiryAfter(int lifetime) {
  const long long expiry = static_cast<long long>(vycgi::currentTime()) + lifetime;
  if (expiry > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (expiry < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(expiry);
}

// A temporary file in the sessions directory, removed unless it was renamed into place.
class TemporarySessionFile {
public:
  explicit TemporarySessionFile(const char *directory) : path_(directory) {
    path_ += "/.vycgi-XXXXXX";
    descriptor_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (descriptor_ < 0)
      path_.clear();
  }
  TemporarySessionFile(const TemporarySessionFile &) = delete;
  TemporarySessionFile &operator=(const TemporarySessionFile &) = delete;
  ~TemporarySessionFile() {
    if (descriptor_ >= 0)
      ::close(descriptor_);
    if (!path_.empty())
      ::unlink(path_.c_str());
  }
  bool valid() const { return descriptor_ >= 0; }

  // The file holds the session secret: its owner alone may read it. Closing can report a failed
  // write-back, so it is part of the write.
  bool write(const std::string &content) {
    const bool written = ::fchmod(descriptor_, S_IRUSR | S_IWUSR) == 0 && writeWhole(descriptor_, content);
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    return written && closed;
  }

  // rename replaces a link at the target rather than writing through it, and a reader sees the
  // old file or the new one, never a part of either.
  bool renameTo(const std::string &target) {
    if (::rename(path_.c_str(), target.c_str()) != 0)
      return false;
    path_.clear();
    return true;
  }

private:
  std::string path_;
  int descriptor_ = -1;
};

bool isSymbolicLink(const std::string &path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

int createSession(const char *directory, const char *name, int lifetime) {
  const std::string address = vycgi::environmentValue(VY_CGI_REMOTE_ADDR_INDEX);
  const std::int32_t expiry = expiryAfter(lifetime);
  std::string value;
  if (!vycgi::drawSessionValue(value))
    return vyCgiInputOutputError;

  std::string path;
  if (!sessionPath(directory, name, path))
    return vyCgiInputOutputError;
  // A link planted in the directory is no session file of ours.
  if (isSymbolicLink(path))
    return vyCgiInputOutputError;

  std::string content(expiryFieldSize, '\0');
  std::memcpy(content.data(), &expiry, expiryFieldSize);
  content.append(value);
  content.push_back('\0');
  content.append(address);
  content.push_back('\0');

  TemporarySessionFile file(directory);
  if (!file.valid() || !file.write(content) || !file.renameTo(path))
    return vyCgiInputOutputError;

  writeCookieLine(name, value.c_str(), lifetime, true);
  return vyCgiSuccess;
}

enum class SessionFileRead { missing, unreadable, read };

// The session file of name, opened without following a link: missing when there is none to open
// (or its path does not fit), unreadable when it could not be read whole, which leaves content empty.
SessionFileRead readSessionFile(const char *directory, const char *name, std::string &path, std::string &content) {
  if (!sessionPath(directory, name, path))
    return SessionFileRead::missing;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid())
    return SessionFileRead::missing;
  if (!readWholeFile(file.get(), content)) {
    content.clear();
    return SessionFileRead::unreadable;
  }
  return SessionFileRead::read;
}

int destroySession(const char *directory, const char *name) {
  std::string path;
  std::string content;
  // A file that cannot be read still ends its session.
  if (readSessionFile(directory, name, path, content) == SessionFileRead::missing)
    return vyCgiInputOutputError;
  SessionRecord record;
  if (!parseSessionHead(content, record))
    record.value.clear();
  // A session whose file stays would still pass its checks: that is no success.
  if (::unlink(path.c_str()) != 0)
    return vyCgiInputOutputError;
  vyCgiSetCookie(name, record.value.c_str(), 0);
  return vyCgiSuccess;
}

int checkSession(const char *directory, const char *name) {
  char presented[sessionValueLength + 1];
  const int found = vyCgiGetSpecificCookie(name, checkedNameLength, presented, sessionValueLength);
  if (found != vyCgiSuccess)
    return found;
  const std::string address = vycgi::environmentValue(VY_CGI_REMOTE_ADDR_INDEX);

  std::string path;
  std::string content;
  if (readSessionFile(directory, name, path, content) != SessionFileRead::read)
    return vyCgiInputOutputError;

  SessionRecord record;
  // A damaged file holds no session; an empty stored value must not match an empty cookie.
  const bool usable = parseSession(content, record) && !record.value.empty() &&
                      vycgi::currentTime() <= static_cast<std::time_t>(record.expiry);
  if (usable) {
    // Anyone may present a wrong value, so it ends nothing; the right value from elsewhere is a
    // stolen cookie, and ends the session.
    if (!vycgi::constantTimeEquals(presented, record.value))
      return vyCgiCookieCheckFailed;
    if (address == record.address)
      return vyCgiSuccess;
  }
  ::unlink(path.c_str());
  return vyCgiCookieCheckFailed;
}

// A session name is a file name inside the directory and a cookie name in a header line: no "/",
// and nothing that vyCgiSetCookie refuses, or the session would be stored without its cookie.
bool unusableSessionName(const char *name) { return std::strchr(name, '/') != nullptr || unsafeInCookieLine(name); }

// What every session call checks of its arguments, in this order, before it runs the call; a failed
// allocation is answered with its code, since nothing may be thrown across the C interface.
template <typename SessionCall>
int withSessionArguments(const char *directory, const char *name, SessionCall call) noexcept {
  if (directory == nullptr)
    return vyCgiMissingCookieDirectory;
  if (name == nullptr)
    return vyCgiMissingCookieName;
  if (unusableSessionName(name))
    return vyCgiInvalidCookieName;
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return vyCgiMemoryAllocationError;
  }
}

} // namespace

namespace vycgi {

std::time_t currentTime() { return clockSource(); }

void setClockForTesting(ClockFunction clock) { clockSource = clock != nullptr ? clock : systemClock; }

bool drawSessionValue(std::string &value) {
  // 248 is the largest multiple of 62 not above 256: bytes from 248 up are drawn again, so
  // every character is equally likely.
  constexpr unsigned acceptedLimit = 256 - 256 % alphabetSize;
  value.clear();
  unsigned char pool[128];
  while (value.size() < sessionValueLength) {
    const ssize_t got = ::getrandom(pool, sizeof pool, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      value.clear();
      return false;
    }
    for (ssize_t i = 0; i < got && value.size() < sessionValueLength; ++i) {
      if (pool[i] < acceptedLimit)
        value.push_back(vyCgiCookieValidCharacteres[pool[i] % alphabetSize]);
    }
  }
  return true;
}

bool constantTimeEquals(const std::string &left, const std::string &right) {
  // Lengths are no secret (values have a fixed length); the contents are.
  if (left.size() != right.size())
    return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  }
  return difference == 0;
}

} // namespace vycgi

extern "C" {

int vyCgiSetCookie(const char *name, const char *value, int lifetime) noexcept {
  if (name == nullptr || *name == '\0' || unsafeInCookieLine(name))
    return vyCgiInvalidCookieName;
  if (value == nullptr || *value == '\0' || unsafeInCookieLine(value))
    return vyCgiInvalidCookieValue;
  writeCookieLine(name, value, lifetime, false);
  return vyCgiSuccess;
}

int vyCgiCreateCookie(const char *directory, const char *name, int lifetime) noexcept {
  return withSessionArguments(directory, name, [&] { return createSession(directory, name, lifetime); });
}

int vyCgiDestroyCookie(const char *directory, const char *name) noexcept {
  return withSessionArguments(directory, name, [&] { return destroySession(directory, name); });
}

int vyCgiCheckCookie(const char *directory, const char *name) noexcept {
  return withSessionArguments(directory, name, [&] { return checkSession(directory, name); });
}

int vyCgiGetCookie(char *name, unsigned maximumNameLength, char *value, unsigned maximumValueLength) noexcept {
  if (name == nullptr)
    return vyCgiInvalidCookieName;
  if (value == nullptr)
    return vyCgiInvalidCookieValue;
  if (vyCgiCookieNext == nullptr)
    return vyCgiNoMoreCookies;
  const std::size_t nameLength = std::strlen(vyCgiCookieNext->name);
  const std::size_t valueLength = std::strlen(vyCgiCookieNext->value);
  if (nameLength > maximumNameLength)
    return vyCgiInvalidCookieName;
  if (valueLength > maximumValueLength)
    return vyCgiInvalidCookieValue;
  std::memcpy(name, vyCgiCookieNext->name, nameLength + 1);
  std::memcpy(value, vyCgiCookieNext->value, valueLength + 1);
  vyCgiCookieNext = vyCgiCookieNext->next;
  return vyCgiSuccess;
}

int vyCgiGetSpecificCookie(const char *name, unsigned maximumNameLength, char *value,
                           unsigned maximumValueLength) noexcept {
  if (name == nullptr)
    return vyCgiCookieNotFound;
  if (value == nullptr)
    return vyCgiInvalidCookieValue;
  const vyCgiCookieType *cookie = vyCgiCookieFirst;
  while (cookie != nullptr && std::strcmp(cookie->name, name) != 0)
    cookie = cookie->next;
  if (cookie == nullptr)
    return vyCgiCookieNotFound;
  if (std::strlen(cookie->name) > maximumNameLength)
    return vyCgiInvalidCookieName;
  const std::size_t valueLength = std::strlen(cookie->value);
  if (valueLength > maximumValueLength)
    return vyCgiInvalidCookieValue;
  std::memcpy(value, cookie->value, valueLength + 1);
  return vyCgiSuccess;
}

} // extern "C"
