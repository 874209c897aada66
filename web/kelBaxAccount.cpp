// kelBaxAccount.cgi: one's own account. GET shows it (nickname, name, e-mail address, profile) with
// the forms that change one's password, name and address by the rules of kelBax -p, -m and -e, the
// owner acting on himself; each POST does one of them. A visitor who is not signed in, or whose
// account is locked, gets the way to sign in and the form that asks for the account to be unlocked,
// by the rules of kelBax -u by the owner. Installed set-user-id like the other pages.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "kelBaxAudit.h"
#include "kelBaxAuthentication.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserPassword.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxProfiles.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowAccountAnswer.h"
#include "kelBaxShowAccountPage.h"
#include "kelBaxShowAccountSignedOut.h"
#include "kelBaxUnlockUser.h"
#include "kelBaxWebAccount.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

// The values index the rows of texts, so the order here must be the order of the strings in both
// languages. titleText is 0 and notSignedInText is 24, the place of "You are not signed in."
// counted from 0. A new text needs its name here and its string at the same place in each
// language; numberOfTexts must stay last, because it is the count (36) that sizes the table.
enum textType : std::size_t {
  titleText,
  nicknameLabelText,
  nameLabelText,
  emailLabelText,
  profileLabelText,
  passwordHeadingText,
  oldPasswordLabelText,
  newPasswordLabelText,
  confirmationLabelText,
  changePasswordButtonText,
  nameHeadingText,
  newNameLabelText,
  nameConfirmationLabelText,
  changeNameButtonText,
  emailHeadingText,
  emailInstructionsText,
  newEmailLabelText,
  emailConfirmationLabelText,
  changeEmailButtonText,
  signOutButtonText,
  passwordChangedText,
  nameChangedText,
  emailRequestedText,
  pendingEmailText,
  notSignedInText,
  signInText,
  unlockHeadingText,
  unlockInstructionsText,
  passwordLabelText,
  unlockButtonText,
  unlockRequestedText,
  wrongCredentialsText,
  administratorProfileText,
  passwordAdministratorProfileText,
  awaitingApprovalProfileText,
  profileWordText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Your account",
        "Nickname",
        "Name",
        "Email",
        "Profile",
        "Change your password",
        "Current password",
        "New password",
        "New password again",
        "Change the password",
        "Change your name",
        "New name",
        "New name again",
        "Change the name",
        "Change your email address",
        "A link that confirms the new address is mailed to it: follow it within 72 hours, signed in.",
        "New email address",
        "New email address again",
        "Mail the confirmation link",
        "Sign out",
        "Your password has been changed.",
        "Your name has been changed.",
        "A link that confirms the change has been mailed to the new address.",
        "Waiting for the confirmation of the new address:",
        "You are not signed in.",
        "Sign in",
        "Is your account locked?",
        "Give its nickname and password to ask for it to be unlocked: the administrators see the request.",
        "Password",
        "Ask for unlocking",
        "Your request has been recorded: the account is unlocked once an administrator agrees.",
        "The nickname or the password is not right",
        "Administrator",
        "Password administrator",
        "Awaiting approval",
        "profile",
    },
    {
        "Sua conta",
        "Apelido",
        "Nome",
        "Email",
        "Perfil",
        "Trocar sua senha",
        "Senha atual",
        "Nova senha",
        "Nova senha de novo",
        "Trocar a senha",
        "Trocar seu nome",
        "Novo nome",
        "Novo nome de novo",
        "Trocar o nome",
        "Trocar seu endere\u00e7o de email",
        "Um link que confirma o novo endere\u00e7o \u00e9 enviado a ele: siga-o em at\u00e9 72 horas, conectado.",
        "Novo endere\u00e7o de email",
        "Novo endere\u00e7o de email de novo",
        "Enviar o link de confirma\u00e7\u00e3o",
        "Sair",
        "Sua senha foi trocada.",
        "Seu nome foi trocado.",
        "Um link que confirma a troca foi enviado ao novo endere\u00e7o.",
        "Aguardando a confirma\u00e7\u00e3o do novo endere\u00e7o:",
        "Voc\u00ea n\u00e3o est\u00e1 conectado.",
        "Entrar",
        "Sua conta est\u00e1 bloqueada?",
        "Informe o apelido e a senha para pedir o desbloqueio: os administradores veem o pedido.",
        "Senha",
        "Pedir o desbloqueio",
        "Seu pedido foi registrado: a conta \u00e9 desbloqueada quando um administrador concordar.",
        "O apelido ou a senha n\u00e3o confere",
        "Administrador",
        "Administrador de senhas",
        "Aguardando aprova\u00e7\u00e3o",
        "perfil",
    },
}};

// Goes to the constructor of the request in main, before any text of this page is asked for. Its
// languages must follow the order of the blocks in texts.
constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {
    "Your account could not be changed", "N\u00e3o foi poss\u00edvel alterar sua conta"};

// Names the program to KelBaxStartPage and in the audit records; accountHref has the same value
// but is a link, so the two can change separately.
constexpr char programName[] = "kelBaxAccount.cgi";
constexpr char accountHref[] = "kelBaxAccount.cgi";
constexpr char signInHref[] = "kelBaxSignIn.cgi";
// Handed to KelBaxStartPage as the limit of a POST's body. The largest form read here carries an
// action, the token and three passwords; a form with more or longer fields needs this number
// looked at again.
constexpr long maximumBodyLength = 1024;

// "Administrator (profile 1)"; a number without a meaning of its own is "Profile 3".
std::string profileName(const kelBaxWebRequest &request, std::uint64_t profile) {
  // The number is shown in both forms of the answer, so two accounts with differing profiles never
  // read the same, even where neither number has a name.
  const std::string number = std::to_string(profile);
  const char *name = profile == kelBaxAdministratorProfile ? request.text(texts, administratorProfileText)
                     : profile == kelBaxPasswordAdministratorProfile
                         ? request.text(texts, passwordAdministratorProfileText)
                     : profile == kelBaxRequestingProfile ? request.text(texts, awaitingApprovalProfileText)
                                                          : nullptr;
  // Two separate texts are used because the word stands in two positions: profileLabelText, with
  // its capital, opens the phrase ("Perfil 3" in Portuguese), while profileWordText is the
  // lower-case word inside the parentheses.
  if (name == nullptr)
    return std::string(request.text(texts, profileLabelText)) + " " + number;
  return std::string(name) + " (" + request.text(texts, profileWordText) + " " + number + ")";
}

// Expects found to have been read for the nickname of session, and the account not to be locked:
// both callers test that first. note is empty on a plain GET and holds the sentence of success
// after a change.
void showAccount(const kelBaxWebRequest &request, const kelBaxWebSessionType &session,
                 const kelBaxWebAccountType &found, const char *note) {
  // Stays empty when no new address waits for its confirmation, so the page always gets a value
  // for this field, just with nothing to show.
  std::string pending;
  if (found.pendingEmail)
    pending = std::string(request.text(texts, pendingEmailText)) + " " + *found.pendingEmail;
  // Each name on the left is a field of the page that kelBaxShowAccountPage writes, so the names
  // have to match there. The token is among them because main turns away a change whose POST does
  // not bring it back.
  request.showPage(kelBaxShowAccountPage, {{"language", request.languageTag()},
                                           {"title", request.text(texts, titleText)},
                                           {"note", note},
                                           {"nicknameLabel", request.text(texts, nicknameLabelText)},
                                           {"nickname", found.account.nickname},
                                           {"nameLabel", request.text(texts, nameLabelText)},
                                           {"name", found.account.name},
                                           {"emailLabel", request.text(texts, emailLabelText)},
                                           {"email", found.account.email},
                                           {"profileLabel", request.text(texts, profileLabelText)},
                                           {"profile", profileName(request, found.account.profile)},
                                           {"pending", pending},
                                           {"token", session.token},
                                           {"passwordHeading", request.text(texts, passwordHeadingText)},
                                           {"oldPasswordLabel", request.text(texts, oldPasswordLabelText)},
                                           {"newPasswordLabel", request.text(texts, newPasswordLabelText)},
                                           {"confirmationLabel", request.text(texts, confirmationLabelText)},
                                           {"changePasswordButton", request.text(texts, changePasswordButtonText)},
                                           {"nameHeading", request.text(texts, nameHeadingText)},
                                           {"newNameLabel", request.text(texts, newNameLabelText)},
                                           {"nameConfirmationLabel", request.text(texts, nameConfirmationLabelText)},
                                           {"changeNameButton", request.text(texts, changeNameButtonText)},
                                           {"emailHeading", request.text(texts, emailHeadingText)},
                                           {"emailInstructions", request.text(texts, emailInstructionsText)},
                                           {"newEmailLabel", request.text(texts, newEmailLabelText)},
                                           {"emailConfirmationLabel", request.text(texts, emailConfirmationLabelText)},
                                           {"changeEmailButton", request.text(texts, changeEmailButtonText)},
                                           {"signOutButton", request.text(texts, signOutButtonText)}});
}

// For a visitor without a session, or with the session of a locked account: message says which.
void showSignedOut(const kelBaxWebRequest &request, std::string_view message) {
  // No token is given to this page, since its visitor may have no session to take one from. That
  // is why main handles request-unlock before it looks at the session or the token.
  request.showPage(kelBaxShowAccountSignedOut, {{"language", request.languageTag()},
                                                {"title", request.text(texts, titleText)},
                                                {"message", std::string(message)},
                                                {"signIn", request.text(texts, signInText)},
                                                {"unlockHeading", request.text(texts, unlockHeadingText)},
                                                {"unlockInstructions", request.text(texts, unlockInstructionsText)},
                                                {"nicknameLabel", request.text(texts, nicknameLabelText)},
                                                {"passwordLabel", request.text(texts, passwordLabelText)},
                                                {"unlockButton", request.text(texts, unlockButtonText)}});
}

// Hands the code back after showing it, so a caller can answer the visitor and return the result
// for the audit record in one statement. The link under the error leads back to the account page.
kelBaxErrorType showCode(const kelBaxWebRequest &request, kelBaxErrorType code) {
  return request.showCodeError(code, accountHref, request.text(texts, titleText));
}

// -u by the owner: the login checks the password (with its delay and throttle), and only its success
// or the locked account's answer, which only the right password reaches, lets the request through.
kelBaxErrorType requestUnlock(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration) {
  // The field may be missing altogether, which gives a null pointer; the test for that comes first
  // so that the check of characters and length is never given one. An empty nickname is refused
  // too, as the least length is 1.
  const char *nickname = request.field("nickname");
  if (nickname == nullptr ||
      KelBaxCheckStringField(nickname, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
    return showCode(request, kelBaxInvalidNickname);
  kelBaxSecret password;
  // The password is moved straight into a kelBaxSecret and not held as an ordinary string. A field
  // that cannot be taken ends the request before any login is tried.
  if (!request.takeSecret("password", kelBaxSecret::kelBaxCapacity, password))
    return showCode(request, kelBaxInvalidPassword);
  kelBaxUserDataType account;
  const kelBaxErrorType login = KelBaxLogin(nickname, &password, &configuration, &account);
  // An unknown nickname and a wrong password get the same words and the same status 400, so the
  // answer does not tell which nicknames exist. The code returned still tells the two apart, and
  // it is what main writes in the audit record.
  if (login == kelBaxUserNotFound || login == kelBaxIncorrectPassword) {
    request.showError(400, request.text(texts, wrongCredentialsText), accountHref, request.text(texts, titleText));
    return login;
  }
  // Codes other than success and "account locked" end here, shown as they are. kelBaxAccountLocked
  // must go on, because it is the ordinary state of someone who asks for unlocking.
  if (login != kelBaxOk && login != kelBaxAccountLocked)
    return showCode(request, login);
  kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
  // The nickname is passed twice, as the one who acts and as the account acted on: this is what
  // makes it the owner's own request. A login that succeeded also comes this far, and if the
  // operation then says the account is not locked, the link offered leads to the sign-in page,
  // which is what that visitor needs.
  if (const kelBaxErrorType result = KelBaxUnlockUser(&configuration, nickname, nickname, &outcome); result != kelBaxOk)
    return result == kelBaxAccountNotLocked ? request.showCodeError(result, signInHref, request.text(texts, signInText))
                                            : showCode(request, result);
  request.showPage(kelBaxShowAccountAnswer, {{"language", request.languageTag()},
                                             {"title", request.text(texts, titleText)},
                                             {"outcome", request.text(texts, unlockRequestedText)},
                                             {"warning", ""},
                                             {"nextHref", signInHref},
                                             {"nextText", request.text(texts, signInText)}});
  return kelBaxOk;
}

// -p for one's own password: the current one proves itself through the login, as the command's
// caller does; a wrong one is a failed login, with its delay and its count against the address. The
// login's code or the operation's.
kelBaxErrorType changePassword(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                               const kelBaxWebSessionType &session) {
  // Without the current password nothing is tried: a field that is missing or cannot be taken
  // returns before the login, so it does not reach KelBaxLogin as a wrong guess.
  kelBaxSecret current;
  if (!request.takeSecret("old-password", kelBaxSecret::kelBaxCapacity, current))
    return kelBaxInvalidPassword;
  // One too long is left empty, which the operation refuses like any invalid password, as -p does.
  kelBaxSecret fresh;
  kelBaxSecret confirmation;
  // The results of these two calls are dropped on purpose. The operation below receives both
  // secrets whatever they hold, and its code is the one the visitor sees.
  static_cast<void>(request.takeSecret("new-password", kelBaxSecret::kelBaxCapacity, fresh));
  static_cast<void>(request.takeSecret("new-password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation));
  kelBaxUserDataType account;
  // The login also fills account, whose nickname and password are arguments of the change below.
  // It therefore has to come first, and has to succeed, before account is read.
  if (const kelBaxErrorType login = KelBaxLogin(session.nickname.c_str(), &current, &configuration, &account);
      login != kelBaxOk)
    return login;
  return KelBaxChangeUserPassword(&configuration, nullptr, account.nickname.c_str(), account.password.c_str(), &fresh,
                                  &confirmation);
}

// For operations that take plain C strings: a field absent from the POST reaches them as an empty
// string and never as a null pointer. The judgement of the value is left to them.
const char *fieldOrEmpty(const kelBaxWebRequest &request, const char *name) {
  const char *value = request.field(name);
  return value != nullptr ? value : "";
}

// A signed-in POST whose token has passed: the account must not be locked, then the form's action.
kelBaxErrorType changeAccount(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                              const kelBaxWebSessionType &session, std::string_view action) {
  // Read twice in this function: here to learn whether the account is locked, and again after the
  // change, so that the page shows what is now stored and not the former values.
  kelBaxWebAccountType found;
  if (const kelBaxErrorType code = KelBaxReadWebAccount(configuration, session.nickname, found); code != kelBaxOk)
    return showCode(request, code);
  // The session was started before the lock: a locked account changes nothing, as its login would.
  if (found.locked)
    return showCode(request, kelBaxAccountLocked);
  const char *nickname = session.nickname.c_str();
  // result and done are set together in the branches below, but done is used only once result is
  // known to be kelBaxOk, so the sentence of success cannot appear after a failure.
  kelBaxErrorType result = kelBaxOk;
  const char *done = nullptr;
  // main lets only three actions through, so the final else can be nothing but change-email. An
  // action added to main's test needs its own branch here, or it would be run as a change of
  // address.
  if (action == "change-password") {
    result = changePassword(request, configuration, session);
    done = request.text(texts, passwordChangedText);
  } else if (action == "change-name") {
    // The session is the proof of who acts here, so the actor is named to the audit explicitly.
    // changePassword has no such line, as it goes through KelBaxLogin with the owner's password.
    KelBaxAuditSetActor(session.nickname);
    result = KelBaxChangeUserName(&configuration, nickname, nickname, fieldOrEmpty(request, "name"),
                                  fieldOrEmpty(request, "name-confirmation"));
    done = request.text(texts, nameChangedText);
  } else {
    KelBaxAuditSetActor(session.nickname);
    result = KelBaxChangeUserEmail(&configuration, nickname, nickname, fieldOrEmpty(request, "email"),
                                   fieldOrEmpty(request, "email-confirmation"));
    done = request.text(texts, emailRequestedText);
  }
  if (result != kelBaxOk)
    return showCode(request, result);
  // The same variable is read anew: after a change of name found would otherwise still hold the
  // old one, beside a note that says it was changed.
  if (const kelBaxErrorType code = KelBaxReadWebAccount(configuration, session.nickname, found); code != kelBaxOk)
    return showCode(request, code);
  showAccount(request, session, found, done);
  return kelBaxOk;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  // A value here means that the run ends now with that status. Only without one may the code go
  // on, as configuration is needed by the search for the session and by all that follows.
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  // A GET only reads and opens no audit record. Its session may belong to an account locked since
  // it began, so the lock is looked up on each view, and a locked owner gets the page with the
  // unlock form.
  if (!request.isPost()) {
    if (!session) {
      showSignedOut(request, request.text(texts, notSignedInText));
      return 0;
    }
    kelBaxWebAccountType found;
    if (const kelBaxErrorType code = KelBaxReadWebAccount(configuration, session->nickname, found); code != kelBaxOk)
      static_cast<void>(request.showCodeError(code));
    else if (found.locked)
      showSignedOut(request, request.codeMessage(kelBaxAccountLocked));
    else
      showAccount(request, *session, found, "");
    return 0;
  }

  // Has to precede both paths that call KelBaxLogin, requestUnlock and changePassword, so that a
  // failed attempt is counted against the address it came from.
  KelBaxSetLoginSource(request.loginSource());
  // A missing action becomes an empty view, because a string_view may not be made from a null
  // pointer. The empty text matches none of the names below and ends as an invalid argument.
  const std::string_view action = request.field("action") != nullptr ? request.field("action") : "";
  // Comes before the test of the session, since a person whose account is locked may have none.
  // The password in the form takes the place of session and token as proof.
  if (action == "request-unlock") {
    KelBaxBeginAudit(programName, "request-unlock");
    // Read here as well as in requestUnlock, because the audit record names the account asked for
    // even when the request is refused. A missing field is recorded as an empty name.
    const char *nickname = request.field("nickname");
    KelBaxEndAudit(requestUnlock(request, configuration), nickname != nullptr ? nickname : "");
    return 0;
  }
  // Unknown actions are refused before the audit begins, so the action handed to KelBaxBeginAudit
  // below is always one of these three names and never free text from the form.
  if (action != "change-password" && action != "change-name" && action != "change-email") {
    static_cast<void>(showCode(request, kelBaxInvalidArgument));
    return 0;
  }
  if (!session) {
    request.showError(401, request.text(texts, notSignedInText), signInHref, request.text(texts, signInText));
    return 0;
  }
  // Opened before the token is tested, so that a POST refused for its token is recorded too. From
  // here each way out passes through one KelBaxEndAudit.
  KelBaxBeginAudit(programName, action);
  // Only the page's own forms know the token: another site's post, with the cookie the browser adds,
  // does not.
  if (!request.hasTokenOf(*session)) {
    KelBaxEndAudit(showCode(request, kelBaxIncorrectCookie), session->nickname);
    return 0;
  }
  // The argument is worked out before the call: the change is made and the page is shown first,
  // and the code that comes back is then written with the nickname of the session. The exit status
  // is 0 even after a refusal, which the visitor has already been told on the page.
  KelBaxEndAudit(changeAccount(request, configuration, *session, action), session->nickname);
  return 0;
}
