// kelBaxSignIn.cgi: signing in and out of the web project. GET shows the sign-in form, or who is
// signed in; a POST signs in by the rules of the command line's login, or signs out. Installed
// set-user-id to the account that owns the data, like the invitation page.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "kelBaxAudit.h"
#include "kelBaxAuthentication.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowSignInForm.h"
#include "kelBaxShowSignedIn.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

// The enumerators index each language's list in texts, from titleText at 0 to askForAccountText at
// 9, so numberOfTexts, which must stay last, is 10 and gives the lists their size. A new text
// needs its enumerator before it and its string at the same place in both languages.
enum textType : std::size_t {
  titleText,
  nicknameLabelText,
  passwordLabelText,
  signInButtonText,
  signedInText,
  signOutButtonText,
  signedOutText,
  wrongCredentialsText,
  forgotPasswordText,
  askForAccountText,
  numberOfTexts
};

// The languages stand in the same order as in errorTitle, English and then Portuguese. Two strings
// swapped within a list still compile and merely show up under the wrong label.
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
        "Forgot your password?",
        "Ask for an account",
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
        "Esqueceu a senha?",
        "Pedir uma conta",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"Could not sign in",
                                                                          "N\u00e3o foi poss\u00edvel entrar"};

constexpr char programName[] = "kelBaxSignIn.cgi";
constexpr long maximumBodyLength = 1024;

// The note is empty on a plain visit and says that the session has ended after a sign-out, when
// extraLines carries the cookie line as well.
void showForm(const kelBaxWebRequest &request, const char *note, std::string_view extraLines = {}) {
  request.showPage(kelBaxShowSignInForm,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"note", note},
                    {"nicknameLabel", request.text(texts, nicknameLabelText)},
                    {"passwordLabel", request.text(texts, passwordLabelText)},
                    {"signInButton", request.text(texts, signInButtonText)},
                    {"forgotPassword", request.text(texts, forgotPasswordText)},
                    {"askForAccount", request.text(texts, askForAccountText)}},
                   extraLines);
}

// The session's token is written into the page so that the sign-out form can send it back, which
// signOut requires. extraLines stays empty for a session found on a GET, since the browser already
// holds its cookie.
void showSignedIn(const kelBaxWebRequest &request, const kelBaxWebSessionType &session,
                  std::string_view extraLines = {}) {
  request.showPage(kelBaxShowSignedIn,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"signedIn", request.text(texts, signedInText)},
                    {"nickname", session.nickname},
                    {"token", session.token},
                    {"signOutButton", request.text(texts, signOutButtonText)}},
                   extraLines);
}

// Each way out shows one page and returns the code that main hands to the audit. The typed fields
// are checked first, so a missing, empty or overlong nickname never reaches KelBaxLogin.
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
  // An unknown nickname and a wrong password get the same text and the same 400, so the page does
  // not tell which nicknames exist. The returned code keeps the difference for the audit.
  if (result == kelBaxUserNotFound || result == kelBaxIncorrectPassword) {
    request.showError(400, request.text(texts, wrongCredentialsText), "?", request.text(texts, titleText));
    return result;
  }
  if (result != kelBaxOk)
    return request.showCodeError(result, "?", request.text(texts, titleText));

  // A fresh session at every sign-in: whatever value the browser had is never taken over.
  kelBaxWebSessionType session;
  std::string cookieLine;
  // The session belongs to the nickname in the account that KelBaxLogin filled, not to the typed
  // text. If it cannot be started, the error page goes out without cookieLine.
  if (const kelBaxErrorType started = KelBaxStartWebSession(configuration, account.nickname, session, cookieLine);
      started != kelBaxOk)
    return request.showCodeError(started);
  // Noted only once the session exists; the last argument is true here and false in signOut.
  KelBaxAuditSession(session.nickname, request.loginSource(), true);
  // The cookie line has to go out with this very page: without it the browser would not hold the
  // new session, and its next GET would show the form again.
  showSignedIn(request, session, cookieLine);
  return kelBaxOk;
}

// Ends the session the browser's cookie leads to. The nickname is filled as soon as that session
// is found, so a refused token or a failed ending is still audited under its account; with no
// session it stays empty.
kelBaxErrorType signOut(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                        std::string &nickname) {
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  if (!session)
    return request.showCodeError(kelBaxNotLoggedIn, "?", request.text(texts, titleText));
  nickname = session->nickname;
  // Only the page's own form knows the token: a post from another site, with the cookie the browser
  // adds, does not.
  if (!request.hasTokenOf(*session))
    return request.showCodeError(kelBaxIncorrectCookie, "?", request.text(texts, titleText));
  std::string cookieLine;
  // The signed-out page and the session's audit note come only after this succeeds, so a session
  // that could not be ended is not reported as ended.
  if (const kelBaxErrorType ended = KelBaxEndWebSession(configuration, session->nickname, cookieLine);
      ended != kelBaxOk)
    return request.showCodeError(ended);
  KelBaxAuditSession(session->nickname, request.loginSource(), false);
  showForm(request, request.text(texts, signedOutText), cookieLine);
  return kelBaxOk;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  // A value here means that the run is over, with that exit status; otherwise the configuration is
  // ready for the calls below.
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  // A request that is not a POST only chooses between the two pages, and returns before any audit
  // begins.
  if (!request.isPost()) {
    if (const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration))
      showSignedIn(request, *session);
    else
      showForm(request, "");
    return 0;
  }
  // Set before signIn runs, so that the source is in place when KelBaxLogin is called.
  KelBaxSetLoginSource(request.loginSource());
  const char *action = request.field("action");
  if (action != nullptr && std::strcmp(action, "sign-in") == 0) {
    KelBaxBeginAudit(programName, "sign-in");
    const char *nickname = request.field("nickname");
    // The page is already answered when KelBaxEndAudit is entered, because signIn runs while the
    // arguments are evaluated. A form without the field is audited with an empty nickname.
    KelBaxEndAudit(signIn(request, configuration), nickname != nullptr ? nickname : "");
  } else if (action != nullptr && std::strcmp(action, "sign-out") == 0) {
    KelBaxBeginAudit(programName, "sign-out");
    std::string nickname;
    // Kept out of the KelBaxEndAudit call, unlike signIn: signOut fills nickname, and C++ does not
    // fix the order in which arguments are evaluated.
    const kelBaxErrorType result = signOut(request, configuration, nickname);
    KelBaxEndAudit(result, nickname);
  } else {
    // A missing action and an unknown one both end here, with an error page and no audit entry.
    static_cast<void>(request.showCodeError(kelBaxInvalidArgument, "?", request.text(texts, titleText)));
  }
  // Refusals exit with 0 too: the page and the audit carry the outcome.
  return 0;
}
