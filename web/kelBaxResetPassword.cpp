// kelBaxResetPassword.cgi: the page the password reset mail links to. GET shows the form for a new
// password while the link works; the form posts to the same address, so the link's key travels in
// the address and is never written into the page. A new password ends the account's web session.
// Installed set-user-id to the account that owns the data, like the other pages.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelBaxAudit.h"
#include "kelBaxCompletePasswordReset.h"
#include "kelBaxConfiguration.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowResetPasswordDone.h"
#include "kelBaxShowResetPasswordForm.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

enum textType : std::size_t {
  titleText,
  instructionsText,
  newPasswordLabelText,
  confirmationLabelText,
  setButtonText,
  doneText,
  signInLinkText,
  askAgainText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Choose a new password",
        "Type your new password twice: 6 to 32 characters, letters, digits, \".\" and \"!\".",
        "New password",
        "Confirm the new password",
        "Set the new password",
        "Your password has been changed. Sign in with it; a session that was open for your account has ended.",
        "Sign in",
        "Ask for a new link",
    },
    {
        "Escolha uma nova senha",
        "Digite a nova senha duas vezes: de 6 a 32 caracteres, letras, d\u00edgitos, \".\" e \"!\".",
        "Nova senha",
        "Confirme a nova senha",
        "Definir a nova senha",
        "Sua senha foi trocada. Entre com ela; uma sess\u00e3o que estava aberta para a sua conta foi encerrada.",
        "Entrar",
        "Pedir um novo link",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"The password could not be changed",
                                                                          "N\u00e3o foi poss\u00edvel trocar a senha"};

constexpr char programName[] = "kelBaxResetPassword.cgi";
// Two passwords.
constexpr long maximumBodyLength = 1024;

// Every answer of this page: no address it links to learns the key of the address it was reached by.
constexpr std::string_view noReferrer = "Referrer-Policy: no-referrer\n";

// The key= of the address (GET and POST alike: the form posts to the address it came from). A key
// is letters and digits only, so it is taken as it stands; anything else is no key.
void takeKey(kelBaxSecret &key) {
  key.clear();
  const char *query = std::getenv("QUERY_STRING");
  if (query == nullptr)
    return;
  std::string_view rest(query);
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view parameter = rest.substr(0, end);
    if (parameter.starts_with("key=") && KelBaxIsPasswordResetKeyForm(parameter.substr(4))) {
      static_cast<void>(key.assign(parameter.substr(4))); // the form fits: it cannot be too long
      return;
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

void showForm(const kelBaxWebRequest &request, std::string_view error = {}, int status = 200) {
  request.showPage(kelBaxShowResetPasswordForm,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"error", std::string(error)},
                    {"instructions", request.text(texts, instructionsText)},
                    {"newPasswordLabel", request.text(texts, newPasswordLabelText)},
                    {"confirmationLabel", request.text(texts, confirmationLabelText)},
                    {"setButton", request.text(texts, setButtonText)}},
                   noReferrer, status);
}

// The link's own refusals send to the form that mails a new one.
kelBaxErrorType refuse(const kelBaxWebRequest &request, kelBaxErrorType code) {
  switch (code) {
  case kelBaxResetLinkNotValid:
  case kelBaxResetLinkExpired:
  case kelBaxTooManyFailedLogins:
    request.showError(400, request.codeMessage(code), "kelBaxForgotPassword.cgi", request.text(texts, askAgainText),
                      noReferrer);
    return code;
  default:
    request.showError(KelBaxWebStatusOfCode(code), request.codeMessage(code), {}, {}, noReferrer);
    return code;
  }
}

// The account's session, when it has one, ends: whoever holds it signed in with the old password.
// A note for the page when it stays.
std::string endSession(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                       const std::string &nickname, std::string &cookieLine) {
  const std::string file = configuration.cookiesDirectory + "/" + KelBaxWebSessionCookieName(nickname);
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0)
    return {};
  if (const kelBaxErrorType ended = KelBaxEndWebSession(configuration, nickname, cookieLine); ended != kelBaxOk)
    return request.codeMessage(ended);
  return {};
}

kelBaxErrorType setPassword(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                            kelBaxSecret &key, std::string &nickname) {
  kelBaxSecret newPassword, confirmation;
  // Longer than any password may be: not worth comparing.
  if (!request.takeSecret("new-password", kelBaxSecret::kelBaxCapacity, newPassword) ||
      !request.takeSecret("new-password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation)) {
    showForm(request, request.codeMessage(kelBaxInvalidPassword), 400);
    return kelBaxInvalidPassword;
  }
  const kelBaxErrorType result = KelBaxCompletePasswordReset(&configuration, key, newPassword, confirmation, &nickname);
  switch (result) {
  case kelBaxOk:
    break;
  // The form's own mistakes: the link still works, and the form is shown again.
  case kelBaxPasswordsDontMatch:
  case kelBaxInvalidPassword:
    showForm(request, request.codeMessage(result), 400);
    return result;
  default:
    return refuse(request, result);
  }
  std::string cookieLine;
  const std::string warning = endSession(request, configuration, nickname, cookieLine);
  request.showPage(kelBaxShowResetPasswordDone,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"done", request.text(texts, doneText)},
                    {"warning", warning},
                    {"signInLink", request.text(texts, signInLinkText)}},
                   std::string(noReferrer) + cookieLine);
  return kelBaxOk;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  KelBaxSetLoginSource(request.loginSource());
  kelBaxSecret key;
  takeKey(key);
  if (!request.isPost()) {
    if (const kelBaxErrorType checked = KelBaxCheckPasswordResetLink(&configuration, key); checked != kelBaxOk)
      static_cast<void>(refuse(request, checked));
    else
      showForm(request);
    return 0;
  }
  KelBaxBeginAudit(programName, "reset-password");
  std::string nickname;
  const kelBaxErrorType result = setPassword(request, configuration, key, nickname);
  KelBaxEndAudit(result, nickname);
  return 0;
}
