#include "kelBaxWebSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>
#include <cstdint>

#include "kelBaxAccountSessions.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxClock.h"
#include "kelBaxFunctions.h"
#include "kelBaxSecret.h"
#include "kelBaxSha256Digest.h"
#include "kelBaxWebPage.h"
#include "vycgi.h"

namespace {

// What every session cookie of ours begins with (KelBaxAccountSessionName).
const std::string cookiePrefix = KelBaxAccountSessionName("");

// A one-way function of the session's secret: the secret is 64 random characters, so a plain digest
// (under a label of its own, so it is no digest the secret has anywhere else) cannot be turned back,
// and it costs microseconds where a crypt(3) encoding cost every signed-in page milliseconds.
std::optional<std::string> formToken(const char *sessionValue) {
  if (sessionValue == nullptr)
    return std::nullopt;
  kelBaxSha256Digest digest;
  digest.update("kelBaxFormToken\n");
  digest.update(sessionValue);
  return digest.finishHex();
}

// The session cookie is the whole site's: the locations a web server guards with the session check
// lie beside the pages' folder, and a cookie without a path reaches that folder only.
std::string withSitePath(std::string line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
    --end;
  line.insert(end, "; Path=/");
  return line;
}

} // namespace

std::string KelBaxWebSessionCookieName(std::string_view nickname) { return KelBaxAccountSessionName(nickname); }

std::optional<std::string> KelBaxFindWebSessionNickname(const kelBaxConfigurationOptionsType &configuration,
                                                        const char **sessionValue) {
  const char *directory = configuration.cookiesDirectory.c_str();
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next) {
    const std::string_view name(cookie->name);
    if (name.substr(0, cookiePrefix.size()) != cookiePrefix)
      continue;
    std::string nickname(name.substr(cookiePrefix.size()));
    if (KelBaxCheckStringField(nickname.c_str(), kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
      continue;
    if (vyCgiCheckCookie(directory, cookie->name) != vyCgiSuccess)
      continue;
    // The file's time is the session's last use.
    const std::string path = configuration.cookiesDirectory + "/" + cookie->name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
      continue;
    if (static_cast<std::int64_t>(KelBaxNow()) - static_cast<std::int64_t>(status.st_mtime) >
        kelBaxSessionIdleSeconds) {
      static_cast<void>(::unlink(path.c_str()));
      continue;
    }
    static_cast<void>(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0));
    if (sessionValue != nullptr)
      *sessionValue = cookie->value;
    return nickname;
  }
  return std::nullopt;
}

std::optional<kelBaxWebSessionType> KelBaxFindWebSession(const kelBaxConfigurationOptionsType &configuration) {
  const char *value = nullptr;
  std::optional<std::string> nickname = KelBaxFindWebSessionNickname(configuration, &value);
  if (!nickname)
    return std::nullopt;
  std::optional<std::string> token = formToken(value);
  if (!token)
    return std::nullopt;
  return kelBaxWebSessionType{std::move(*nickname), std::move(*token)};
}

kelBaxErrorType KelBaxStartWebSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                      kelBaxWebSessionType &session, std::string &cookieLine) {
  // The configuration names the sessions' directory, and nothing else makes it: the first sign-in
  // does, for the data's owner only, inside the data directory that exists already.
  const std::string &sessions = configuration.cookiesDirectory;
  if (::mkdir(sessions.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return kelBaxCannotOpenCookieFile;
  const std::string name = KelBaxWebSessionCookieName(nickname);
  int created = vyCgiUnrecoverableError;
  const std::optional<std::string> line = KelBaxCaptureOutput(
      [&] { created = vyCgiCreateCookie(sessions.c_str(), name.c_str(), kelBaxSessionLifetimeSeconds); });
  if (!line || created != vyCgiSuccess)
    return kelBaxCannotOpenCookieFile;
  const std::size_t equals = line->find('=');
  const std::size_t end = line->find(';', equals);
  if (equals == std::string::npos)
    return kelBaxCannotOpenCookieFile;
  kelBaxSecret value;
  if (!value.assign(std::string_view(*line).substr(equals + 1, end - equals - 1)))
    return kelBaxCannotOpenCookieFile;
  std::optional<std::string> token = formToken(value.c_str());
  if (!token)
    return kelBaxCannotOpenCookieFile;
  session = {std::string(nickname), std::move(*token)};
  cookieLine = withSitePath(*line);
  return kelBaxOk;
}

kelBaxErrorType KelBaxEndWebSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                    std::string &cookieLine) {
  const std::string name = KelBaxWebSessionCookieName(nickname);
  int destroyed = vyCgiUnrecoverableError;
  const std::optional<std::string> line = KelBaxCaptureOutput(
      [&] { destroyed = vyCgiDestroyCookie(configuration.cookiesDirectory.c_str(), name.c_str()); });
  if (!line || destroyed != vyCgiSuccess)
    return kelBaxCannotOpenCookieFile;
  cookieLine = withSitePath(*line);
  return kelBaxOk;
}

bool KelBaxIsWebSessionToken(const char *presented, const kelBaxWebSessionType &session) {
  if (presented == nullptr)
    return false;
  const std::string_view given(presented);
  const std::string_view expected(session.token);
  if (given.size() != expected.size())
    return false;
  unsigned char difference = 0;
  for (std::size_t index = 0; index < expected.size(); ++index)
    difference |= static_cast<unsigned char>(given[index] ^ expected[index]);
  return difference == 0;
}
