// kelBaxRegister.cgi: asking for an account by naming a friend who already has one, by the rules of
// the command line's -n. GET shows the form; a POST makes the account, waiting for the friend's
// approval, and mails the friend. Every request that reaches the accounts counts against the client's
// address as a failed sign-in does, so that no one mails a friend over and over or tries address
// after address to learn who has an account. Installed set-user-id like the other pages.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "kelBaxAudit.h"
#include "kelBaxAuthentication.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxNicknames.h"
#include "kelBaxPasswords.h"
#include "kelBaxProfiles.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxSecret.h"
#include "kelBaxShowRegisterAnswered.h"
#include "kelBaxShowRegisterForm.h"
#include "kelBaxWebRequest.h"

namespace {

enum textType : std::size_t {
  titleText,
  instructionsText,
  nameLabelText,
  nameConfirmationLabelText,
  emailLabelText,
  emailConfirmationLabelText,
  friendEmailLabelText,
  passwordLabelText,
  passwordConfirmationLabelText,
  sendButtonText,
  signInText,
  sentText,
  nicknameIsText,
  sentDetailsText,
  mailFailedText,
  backText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Ask for an account",
        "Name a friend who already has an account here. Your account is made at once, and you can sign "
        "in with it as soon as your friend approves your request.",
        "Full name",
        "Confirm the full name",
        "E-mail address",
        "Confirm the e-mail address",
        "Your friend's e-mail address",
        "Password",
        "Confirm the password",
        "Send the request",
        "Sign in",
        "Your request has been sent",
        "Your nickname is",
        "Your friend has been asked by mail to approve your request. Once it is approved, a mail tells you, "
        "and you can sign in with your nickname and your password.",
        "Your friend could not be told by mail: ask your friend to sign in and look at the requests waiting.",
        "Back to the form",
    },
    {
        "Pedir uma conta",
        "Indique um amigo que j\u00e1 tem uma conta aqui. Sua conta \u00e9 criada agora, e voc\u00ea pode "
        "entrar com ela assim que seu amigo aprovar o seu pedido.",
        "Nome completo",
        "Confirme o nome completo",
        "Endere\u00e7o de e-mail",
        "Confirme o endere\u00e7o de e-mail",
        "Endere\u00e7o de e-mail do seu amigo",
        "Senha",
        "Confirme a senha",
        "Enviar o pedido",
        "Entrar",
        "Seu pedido foi enviado",
        "Seu apelido \u00e9",
        "Seu amigo recebeu um e-mail pedindo que aprove o seu pedido. Depois da aprova\u00e7\u00e3o, um e-mail "
        "avisa voc\u00ea, e voc\u00ea pode entrar com seu apelido e sua senha.",
        "N\u00e3o foi poss\u00edvel avisar seu amigo por e-mail: pe\u00e7a a ele que entre e veja os pedidos "
        "que o aguardam.",
        "Voltar ao formul\u00e1rio",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"The request could not be sent",
                                                                          "N\u00e3o foi poss\u00edvel enviar o pedido"};

constexpr char programName[] = "kelBaxRegister.cgi";
// Seven fields of at most 48 characters, each at most three times as long when encoded.
constexpr long maximumBodyLength = 4096;

// The form's text fields with the command line's alphabets and lengths; a field that breaks them
// gets the code that names it, where the command line says only "Invalid argument".
struct textFieldType {
  const char *name;
  const char *characters;
  std::size_t maximumLength;
  kelBaxErrorType invalid;
};

constexpr textFieldType nameField{"name", kelBaxNameCharacters, kelBaxMaximumNameLength, kelBaxInvalidUsername};
constexpr textFieldType nameConfirmationField{"name-confirmation", kelBaxNameCharacters, kelBaxMaximumNameLength,
                                              kelBaxUserNamesDontMatch};
constexpr textFieldType emailField{"email", kelBaxEmailCharacters, kelBaxMaximumEmailLength, kelBaxInvalidEmail};
constexpr textFieldType emailConfirmationField{"email-confirmation", kelBaxEmailCharacters, kelBaxMaximumEmailLength,
                                               kelBaxEmailsDontMatch};
constexpr textFieldType friendEmailField{"friend-email", kelBaxEmailCharacters, kelBaxMaximumEmailLength,
                                         kelBaxInvalidFriendEmail};

// Codes of a form filled amiss, and of a friend or a nickname the form cannot have: the person's to
// mend, not the server's.
int statusOf(kelBaxErrorType code) {
  switch (code) {
  case kelBaxInvalidUsername:
  case kelBaxInvalidEmail:
  case kelBaxInvalidName:
  case kelBaxUserNamesDontMatch:
  case kelBaxEmailsDontMatch:
  case kelBaxInvalidFriendEmail:
  case kelBaxCannotCreateNickname:
  case kelBaxNicknameAlreadyExists:
  case kelBaxInvalidUserData:
    return 400;
  case kelBaxTooManyFailedLogins:
    return 429;
  default:
    return KelBaxWebStatusOfCode(code);
  }
}

kelBaxErrorType showCodeError(const kelBaxWebRequest &request, kelBaxErrorType code) {
  request.showError(statusOf(code), request.codeMessage(code), "?", request.text(texts, backText));
  return code;
}

void showForm(const kelBaxWebRequest &request) {
  request.showPage(kelBaxShowRegisterForm,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"instructions", request.text(texts, instructionsText)},
                    {"nameLabel", request.text(texts, nameLabelText)},
                    {"nameConfirmationLabel", request.text(texts, nameConfirmationLabelText)},
                    {"emailLabel", request.text(texts, emailLabelText)},
                    {"emailConfirmationLabel", request.text(texts, emailConfirmationLabelText)},
                    {"friendEmailLabel", request.text(texts, friendEmailLabelText)},
                    {"passwordLabel", request.text(texts, passwordLabelText)},
                    {"passwordConfirmationLabel", request.text(texts, passwordConfirmationLabelText)},
                    {"sendButton", request.text(texts, sendButtonText)},
                    {"signInText", request.text(texts, signInText)}});
}

// A mail failure (36) comes after everything is stored: the request stands, with a note.
void showSent(const kelBaxWebRequest &request, const std::string &nickname, kelBaxErrorType code) {
  request.showPage(
      kelBaxShowRegisterAnswered,
      {{"language", request.languageTag()},
       {"title", request.text(texts, sentText)},
       {"nicknameIs", request.text(texts, nicknameIsText)},
       {"nickname", nickname},
       {"details", request.text(texts, sentDetailsText)},
       {"note", code == kelBaxOk ? std::string()
                                 : std::string(request.text(texts, mailFailedText)) + " " + request.codeMessage(code)},
       {"signInText", request.text(texts, signInText)}});
}

// The field's value when it keeps its rules, else nothing.
std::optional<std::string> textField(const kelBaxWebRequest &request, const textFieldType &rules) {
  const char *value = request.field(rules.name);
  if (value == nullptr || KelBaxCheckStringField(value, rules.characters, 1, rules.maximumLength) != kelBaxOk)
    return std::nullopt;
  return std::string(value);
}

kelBaxErrorType requestRegistration(const kelBaxWebRequest &request,
                                    const kelBaxConfigurationOptionsType &configuration, std::string &nickname) {
  // The form's own rules first, in the form's order; they tell nothing about the accounts.
  kelBaxUserDataType newcomer;
  newcomer.profile = kelBaxRequestingProfile;
  for (const auto &[rules, value] :
       {std::pair{&nameField, &newcomer.name}, std::pair{&nameConfirmationField, &newcomer.nameConfirmation},
        std::pair{&emailField, &newcomer.email}, std::pair{&emailConfirmationField, &newcomer.emailConfirmation}}) {
    const std::optional<std::string> typed = textField(request, *rules);
    if (!typed)
      return showCodeError(request, rules->invalid);
    *value = *typed;
  }
  const std::optional<std::string> friendEmail = textField(request, friendEmailField);
  if (!friendEmail)
    return showCodeError(request, kelBaxInvalidFriendEmail);
  // The confirmations by the codes that say which one differs; the operation compares them again.
  if (newcomer.name != newcomer.nameConfirmation)
    return showCodeError(request, kelBaxUserNamesDontMatch);
  if (newcomer.email != newcomer.emailConfirmation)
    return showCodeError(request, kelBaxEmailsDontMatch);
  kelBaxSecret password, confirmation;
  // Longer than any password may be: not worth comparing.
  if (!request.takeSecret("password", kelBaxSecret::kelBaxCapacity, password))
    return showCodeError(request, kelBaxInvalidPassword);
  if (!request.takeSecret("password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation) ||
      !(password == confirmation))
    return showCodeError(request, kelBaxPasswordsDontMatch);
  confirmation.clear();
  // The encoding checks the password's rules (11).
  std::string encoded;
  if (const kelBaxErrorType code =
          KelBaxEncodePasswordWithSpecificAlgorithm(&password, configuration.defaultEncodingAlgorithm, &encoded);
      code != kelBaxOk)
    return showCodeError(request, code);
  password.clear();

  // Counted before the accounts are looked at; a form refused before this costs nothing, since it
  // neither mails anyone nor tells anything about the accounts.
  if (const kelBaxErrorType counted = KelBaxCountAttempt(configuration); counted != kelBaxOk)
    return showCodeError(request, counted);

  if (const kelBaxErrorType selected = KelBaxSelectNickname(newcomer.name.c_str(), &newcomer.nickname, &configuration);
      selected != kelBaxOk)
    return showCodeError(request, selected);
  newcomer.password = encoded;
  newcomer.passwordConfirmation = encoded;
  nickname = newcomer.nickname;

  const kelBaxErrorType result = KelBaxRequestRegistration(&configuration, friendEmail->c_str(), &newcomer);
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCodeError(request, result);
  showSent(request, newcomer.nickname, result);
  return result;
}

} // namespace

int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  if (!request.isPost()) {
    showForm(request);
    return 0;
  }
  KelBaxSetLoginSource(request.loginSource());
  const char *action = request.field("action");
  if (action == nullptr || std::strcmp(action, "register") != 0) {
    static_cast<void>(showCodeError(request, kelBaxInvalidArgument));
    return 0;
  }
  KelBaxBeginAudit(programName, "register");
  std::string nickname;
  const kelBaxErrorType result = requestRegistration(request, configuration, nickname);
  KelBaxEndAudit(result, nickname);
  return 0;
}
