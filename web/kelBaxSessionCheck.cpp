// kelBaxSessionCheck.cgi: what a web server asks before it serves a protected location (nginx's
// auth_request through fcgiwrap), and what the project's own programs run through the kelBaxSession
// library. 200 with the account's nickname and profile in X-Remote-User and X-Remote-Profile for a
// signed-in session, 401 otherwise; no body. Installed set-user-id to the account that owns the
// data, like the other pages.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "kelBaxAudit.h"
#include "kelBaxConfiguration.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSessionAccount.h"
#include "vycgi.h"

namespace {

constexpr char programName[] = "kelBaxSessionCheck.cgi";

// Only header lines: the web server answers the browser itself, and a program reads the lines.
void answer(int status, const kelBaxUserDataType *account = nullptr) {
  std::printf("Status: %s\nCache-Control: no-store\nContent-Type: text/plain\n", KelBaxWebStatusText(status));
  if (account != nullptr) {
    // A nickname is made of letters and "." only: nothing in it can end the line.
    std::printf("X-Remote-User: %s\nX-Remote-Profile: %llu\n", account->nickname.c_str(),
                static_cast<unsigned long long>(account->profile));
  }
  std::fputs("\n", stdout);
}

} // namespace

int main() {
  if (const kelBaxErrorType started = KelBaxStartRun(kelBaxSystemConfigurationOnly); started != kelBaxOk) {
    KelBaxBeginAudit(programName, "");
    KelBaxEndAudit(started, "");
    answer(500);
    return 0;
  }
  const char *software = std::getenv("SERVER_SOFTWARE");
  if (software == nullptr || *software == '\0') {
    std::fprintf(stderr, "kelBaxSessionCheck.cgi: a CGI program, run by a web server\n");
    return kelBaxIncorrectEnvironment;
  }
  // The check guards requests of every method (a HEAD, a POST to a protected program) and reads only
  // their cookies and address: the body, if any, is the protected location's, never read here.
  static_cast<void>(::setenv("REQUEST_METHOD", "GET", 1));
  static_cast<void>(::setenv("QUERY_STRING", "", 1));
  int outsideWebServer = 0;
  if (vyCgiInitialize(&outsideWebServer) != vyCgiSuccess) {
    answer(401);
    return 0;
  }
  kelBaxConfigurationOptionsType configuration;
  if (KelBaxReadPageConfiguration(configuration) != kelBaxOk) {
    vyCgiFreeResources();
    answer(500);
    return 0;
  }
  const std::optional<kelBaxUserDataType> account = KelBaxFindWebSessionAccount(configuration);
  vyCgiFreeResources();
  if (account)
    answer(200, &*account);
  else
    answer(401);
  return 0;
}
