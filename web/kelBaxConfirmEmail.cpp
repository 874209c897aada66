// kelBaxConfirmEmail.cgi: the link of the e-mail change mail. The key travels in the link's
// fragment, which the browser keeps to itself: the GET shows, to the signed-in owner, the change and
// a form whose key field the page's script fills from there (or the owner pastes the mail's key);
// the POST confirms by the rules of kelBax -c, a wrong key counted as a failed login, and answers
// with a page of its own whose address holds no key. Installed set-user-id like the other pages.

#include <cstdio>
#include <optional>
#include <string>

#include "kelBaxAudit.h"
#include "kelBaxConfirmEmailChange.h"
#include "kelBaxConfiguration.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxShowConfirmEmailAnswer.h"
#include "kelBaxShowConfirmEmailForm.h"
#include "kelBaxWebAccount.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

enum textType : std::size_t {
  titleText,
  changeText,
  keyLabelText,
  confirmButtonText,
  accountText,
  notSignedInText,
  signInText,
  otherAccountText,
  otherAccountSignedInText,
  confirmedText,
  oldAddressNotToldText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Confirm your new email address",
        "The email address of your account becomes",
        "Key (from the mail)",
        "Confirm",
        "Your account",
        "Sign in first, then open the link of the mail again.",
        "Sign in",
        "This link is for the account",
        "Sign out and sign in to it, then open the link again. You are signed in as",
        "Your email address is now",
        "The notice to your former address could not be sent.",
    },
    {
        "Confirme seu novo endere\u00e7o de email",
        "O endere\u00e7o de email da sua conta passa a ser",
        "Chave (do email)",
        "Confirmar",
        "Sua conta",
        "Entre primeiro, depois abra de novo o link do email.",
        "Entrar",
        "Este link \u00e9 da conta",
        "Saia e entre nela, depois abra o link de novo. Voc\u00ea est\u00e1 conectado como",
        "Seu endere\u00e7o de email agora \u00e9",
        "N\u00e3o foi poss\u00edvel enviar o aviso ao endere\u00e7o anterior.",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {
    "Your email address could not be confirmed", "N\u00e3o foi poss\u00edvel confirmar seu endere\u00e7o de email"};

constexpr char programName[] = "kelBaxConfirmEmail.cgi";
constexpr char accountHref[] = "kelBaxAccount.cgi";
constexpr char signInHref[] = "kelBaxSignIn.cgi";
constexpr long maximumBodyLength = 1024;

kelBaxErrorType showCode(const kelBaxWebRequest &request, kelBaxErrorType code) {
  return request.showCodeError(code, accountHref, request.text(texts, accountText));
}

void showNotSignedIn(const kelBaxWebRequest &request) {
  request.showError(401, request.text(texts, notSignedInText), signInHref, request.text(texts, signInText));
}

// The signed-in owner's account, unlocked, for the GET and the POST alike; nothing when answered.
std::optional<kelBaxWebAccountType> ownAccount(const kelBaxWebRequest &request,
                                               const kelBaxConfigurationOptionsType &configuration,
                                               const kelBaxWebSessionType &session, kelBaxErrorType &code) {
  kelBaxWebAccountType found;
  code = KelBaxReadWebAccount(configuration, session.nickname, found);
  if (code == kelBaxOk && found.locked)
    code = kelBaxAccountLocked;
  if (code != kelBaxOk) {
    static_cast<void>(showCode(request, code));
    return std::nullopt;
  }
  return found;
}

void showForm(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
              const kelBaxWebSessionType &session) {
  // The link names the account it is for: another person's link, opened in this session, says so
  // rather than spending a failed login on a key that cannot be this account's.
  if (const char *user = request.field("user"); user != nullptr && session.nickname != user) {
    request.showError(400,
                      std::string(request.text(texts, otherAccountText)) + " " + user + ". " +
                          request.text(texts, otherAccountSignedInText) + " " + session.nickname + ".",
                      signInHref, request.text(texts, signInText));
    return;
  }
  kelBaxErrorType code = kelBaxOk;
  const std::optional<kelBaxWebAccountType> found = ownAccount(request, configuration, session, code);
  if (!found)
    return;
  if (!found->pendingEmail) {
    static_cast<void>(showCode(request, found->pendingExpired ? kelBaxKeyExpired : kelBaxNoPendingEmailChange));
    return;
  }
  request.showPage(kelBaxShowConfirmEmailForm, {{"language", request.languageTag()},
                                                {"title", request.text(texts, titleText)},
                                                {"changeText", request.text(texts, changeText)},
                                                {"newEmail", *found->pendingEmail},
                                                {"token", session.token},
                                                {"keyLabel", request.text(texts, keyLabelText)},
                                                {"confirmButton", request.text(texts, confirmButtonText)},
                                                {"accountText", request.text(texts, accountText)}});
}

kelBaxErrorType confirm(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                        const kelBaxWebSessionType &session) {
  // Only the page's own form knows the token: another site's post, with the cookie the browser adds,
  // does not.
  if (!request.hasTokenOf(session))
    return showCode(request, kelBaxIncorrectCookie);
  kelBaxErrorType code = kelBaxOk;
  if (!ownAccount(request, configuration, session, code))
    return code;
  KelBaxAuditSetActor(session.nickname);
  const char *key = request.field("key");
  const kelBaxErrorType result =
      KelBaxConfirmEmailChange(&configuration, session.nickname.c_str(), session.nickname.c_str(), key ? key : "");
  // 36: the address has changed; only the notice to the former one is missing.
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCode(request, result);
  kelBaxWebAccountType changed;
  if (const kelBaxErrorType read = KelBaxReadWebAccount(configuration, session.nickname, changed); read != kelBaxOk)
    return showCode(request, read);
  request.showPage(kelBaxShowConfirmEmailAnswer,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"outcome", std::string(request.text(texts, confirmedText)) + " " + changed.account.email + "."},
                    {"warning", result == kelBaxCouldNotSendEmail ? request.text(texts, oldAddressNotToldText) : ""},
                    {"nextHref", accountHref},
                    {"nextText", request.text(texts, accountText)}});
  return result;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  if (!session) {
    showNotSignedIn(request);
    return 0;
  }
  if (!request.isPost()) {
    showForm(request, configuration, *session);
    return 0;
  }
  KelBaxSetLoginSource(request.loginSource());
  KelBaxBeginAudit(programName, "confirm-email");
  KelBaxEndAudit(confirm(request, configuration, *session), session->nickname);
  return 0;
}
