// kelBaxSignIn.cgi: signing in and out of the web project. GET shows the sign-in form, or who is
// signed in; a POST signs in by the rules of the command line's login, or signs out. Installed
// set-user-id to the account that owns the data, like the invitation page.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "kelBaxAudit.h"
#include "kelBaxAuthentication.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowSignInForm.h"
#include "kelBaxShowSignedIn.h"
#include "kelBaxWebRequest.h"
#include "vycgi.h"

namespace {

enum textType : std::size_t {
  titleText,
  nicknameLabelText,
  passwordLabelText,
  signInButtonText,
  signedInText,
  signOutButtonText,
  signedOutText,
  wrongCredentialsText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Sign in",
        "Nickname",
        "Password",
        "Sign in",
        "Signed in as",
        "Sign out",
        "You have signed out.",
        "The nickname or the password is not right",
    },
    {
        "Entrar",
        "Apelido",
        "Senha",
        "Entrar",
        "Conectado como",
        "Sair",
        "Voc\u00ea saiu.",
        "O apelido ou a senha n\u00e3o confere",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"Could not sign in",
                                                                          "N\u00e3o foi poss\u00edvel entrar"};

constexpr char programName[] = "kelBaxSignIn.cgi";
constexpr long maximumBodyLength = 1024;

// One cookie, and so one session file, per account: two people never share a file, and a second
// sign-in of the same account replaces the first one's session.
constexpr std::string_view cookiePrefix = "kelBaxSession_";

std::string cookieName(const std::string &nickname) { return std::string(cookiePrefix) + nickname; }

// Compares in a time that does not depend on where the texts first differ.
bool sameToken(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size())
    return false;
  unsigned char difference = 0;
  for (std::size_t index = 0; index < expected.size(); ++index)
    difference |= static_cast<unsigned char>(presented[index] ^ expected[index]);
  return difference == 0;
}

struct sessionType {
  std::string nickname;
  std::string token; // of the form that may end it
};

// The form token: a one-way function of the session's secret, so a page can carry it while the
// cookie stays out of reach of scripts, and another site, which cannot read the cookie, cannot make it.
std::optional<std::string> formToken(const char *sessionValue) {
  const auto area = std::make_unique<crypt_data>();
  const char *output = crypt_rn(sessionValue, "$5$kelBaxFormToken$", area.get(), sizeof(crypt_data));
  if (output == nullptr || *output == '*')
    return std::nullopt;
  const std::string encoded(output);
  KelBaxWipeMemory(area.get(), sizeof(crypt_data));
  return encoded.substr(encoded.rfind('$') + 1);
}

// The request's session: a cookie of ours whose file matches it, from the address that signed in,
// within its lifetime and its idle timeout. A session idle for too long is ended.
std::optional<sessionType> currentSession(const kelBaxConfigurationOptionsType &configuration) {
  const char *directory = configuration.cookiesDirectory.c_str();
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next) {
    const std::string_view name(cookie->name);
    if (name.substr(0, cookiePrefix.size()) != cookiePrefix)
      continue;
    const std::string nickname(name.substr(cookiePrefix.size()));
    if (KelBaxCheckStringField(nickname.c_str(), kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
      continue;
    if (vyCgiCheckCookie(directory, cookie->name) != vyCgiSuccess)
      continue;
    // The file's time is the session's last use.
    const std::string path = configuration.cookiesDirectory + "/" + cookie->name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
      continue;
    if (std::time(nullptr) - status.st_mtime > kelBaxSessionIdleSeconds) {
      static_cast<void>(::unlink(path.c_str()));
      continue;
    }
    static_cast<void>(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0));
    const std::optional<std::string> token = formToken(cookie->value);
    if (!token)
      continue;
    return sessionType{nickname, *token};
  }
  return std::nullopt;
}

void showForm(const kelBaxWebRequest &request, const char *note, std::string_view extraLines = {}) {
  request.showPage(kelBaxShowSignInForm,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"note", note},
                    {"nicknameLabel", request.text(texts, nicknameLabelText)},
                    {"passwordLabel", request.text(texts, passwordLabelText)},
                    {"signInButton", request.text(texts, signInButtonText)}},
                   extraLines);
}

void showSignedIn(const kelBaxWebRequest &request, const sessionType &session, std::string_view extraLines = {}) {
  request.showPage(kelBaxShowSignedIn,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"signedIn", request.text(texts, signedInText)},
                    {"nickname", session.nickname},
                    {"token", session.token},
                    {"signOutButton", request.text(texts, signOutButtonText)}},
                   extraLines);
}

kelBaxErrorType signIn(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration) {
  const char *nickname = request.field("nickname");
  if (nickname == nullptr ||
      KelBaxCheckStringField(nickname, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
    return request.showCodeError(kelBaxInvalidNickname, "?", request.text(texts, titleText));
  kelBaxSecret password;
  if (!request.takeSecret("password", kelBaxSecret::kelBaxCapacity, password))
    return request.showCodeError(kelBaxInvalidPassword, "?", request.text(texts, titleText));
  kelBaxUserDataType account;
  const kelBaxErrorType result = KelBaxLogin(nickname, &password, &configuration, &account);
  if (result == kelBaxUserNotFound || result == kelBaxIncorrectPassword) {
    request.showError(400, request.text(texts, wrongCredentialsText), "?", request.text(texts, titleText));
    return result;
  }
  if (result != kelBaxOk)
    return request.showCodeError(result, "?", request.text(texts, titleText));

  // The configuration names the sessions' directory, and nothing else makes it: the first sign-in
  // does, for the data's owner only, inside the data directory that exists already.
  const std::string &sessions = configuration.cookiesDirectory;
  if (::mkdir(sessions.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return request.showCodeError(kelBaxCannotOpenCookieFile);

  // A fresh session at every sign-in: whatever value the browser had is never taken over.
  const std::string name = cookieName(account.nickname);
  int created = vyCgiUnrecoverableError;
  const std::optional<std::string> cookieLine = KelBaxCaptureOutput([&] {
    created = vyCgiCreateCookie(configuration.cookiesDirectory.c_str(), name.c_str(), kelBaxSessionLifetimeSeconds);
  });
  if (!cookieLine || created != vyCgiSuccess)
    return request.showCodeError(kelBaxCannotOpenCookieFile);
  const std::size_t equals = cookieLine->find('=');
  const std::size_t end = cookieLine->find(';', equals);
  const std::optional<std::string> token = formToken(cookieLine->substr(equals + 1, end - equals - 1).c_str());
  if (!token)
    return request.showCodeError(kelBaxCannotOpenCookieFile);
  showSignedIn(request, {account.nickname, *token}, *cookieLine);
  return kelBaxOk;
}

kelBaxErrorType signOut(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration) {
  const std::optional<sessionType> session = currentSession(configuration);
  if (!session)
    return request.showCodeError(kelBaxNotLoggedIn, "?", request.text(texts, titleText));
  // Only the page's own form knows the token: a post from another site, with the cookie the browser
  // adds, does not.
  const char *token = request.field("token");
  if (token == nullptr || !sameToken(token, session->token))
    return request.showCodeError(kelBaxIncorrectCookie, "?", request.text(texts, titleText));
  const std::string name = cookieName(session->nickname);
  int destroyed = vyCgiUnrecoverableError;
  const std::optional<std::string> cookieLine = KelBaxCaptureOutput(
      [&] { destroyed = vyCgiDestroyCookie(configuration.cookiesDirectory.c_str(), name.c_str()); });
  if (!cookieLine || destroyed != vyCgiSuccess)
    return request.showCodeError(kelBaxCannotOpenCookieFile);
  showForm(request, request.text(texts, signedOutText), *cookieLine);
  return kelBaxOk;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  if (const kelBaxErrorType started = KelBaxStartRun(kelBaxSystemConfigurationOnly); started != kelBaxOk) {
    KelBaxBeginAudit(programName, "");
    KelBaxEndAudit(started, "");
    request.showError(500, request.codeMessage(started));
    return 0;
  }
  switch (request.read(maximumBodyLength)) {
  case kelBaxWebRequest::readType::noWebServer:
    std::fprintf(stderr, "kelBaxSignIn.cgi: a CGI program, run by a web server\n");
    return kelBaxIncorrectEnvironment;
  case kelBaxWebRequest::readType::answered:
    return 0;
  case kelBaxWebRequest::readType::ready:
    break;
  }
  kelBaxConfigurationOptionsType configuration;
  if (const kelBaxErrorType result = KelBaxReadPageConfiguration(configuration); result != kelBaxOk) {
    static_cast<void>(request.showCodeError(result));
    return 0;
  }
  if (!request.isPost()) {
    if (const std::optional<sessionType> session = currentSession(configuration))
      showSignedIn(request, *session);
    else
      showForm(request, "");
    return 0;
  }
  KelBaxSetLoginSource(KelBaxLoginSourceOfAddress(request.clientAddress()).value_or("ip-unknown"));
  const char *action = request.field("action");
  if (action != nullptr && std::strcmp(action, "sign-in") == 0) {
    KelBaxBeginAudit(programName, "sign-in");
    const char *nickname = request.field("nickname");
    KelBaxEndAudit(signIn(request, configuration), nickname != nullptr ? nickname : "");
  } else if (action != nullptr && std::strcmp(action, "sign-out") == 0) {
    static_cast<void>(signOut(request, configuration));
  } else {
    static_cast<void>(request.showCodeError(kelBaxInvalidArgument, "?", request.text(texts, titleText)));
  }
  return 0;
}
