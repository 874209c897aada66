// kelBaxAcceptInvite.cgi: the page the invitation mail links to. GET shows the form for the invited
// nickname; POST accepts or rejects the invitation by the same rules as kelBax -t and -j. Installed
// set-user-id to the account that owns the data, so the web server's own user needs no access to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelBaxAcceptInvite.h"
#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxInvitedUser.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRejectInvite.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowInvitationAnswered.h"
#include "kelBaxShowInvitationForm.h"
#include "kelBaxWebRequest.h"

namespace {

enum textType : std::size_t {
  invitationForText,
  instructionsText,
  temporaryPasswordLabelText,
  newPasswordLabelText,
  confirmationLabelText,
  acceptButtonText,
  rejectButtonText,
  acceptedDetailsText,
  rejectedDetailsText,
  backText,
  wrongCredentialsText,
  titleText,
  signInText,
  numberOfTexts
};

// "%s" stands for the nickname.
constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Invitation for",
        "Type the temporary password of your invitation mail. To accept, choose your new password and "
        "type it twice; to reject, the temporary password is enough.",
        "Temporary password",
        "New password",
        "Confirm the new password",
        "Accept the invitation",
        "Reject the invitation",
        "You can now log in as %s with your new password.",
        "The account %s and its invitation have been removed.",
        "Back to the invitation",
        "The nickname or the temporary password is not right",
        "Invitation",
        "Sign in",
    },
    {
        "Convite para",
        "Digite a senha tempor\u00e1ria do seu e-mail de convite. Para aceitar, escolha sua nova senha e "
        "digite-a duas vezes; para rejeitar, basta a senha tempor\u00e1ria.",
        "Senha tempor\u00e1ria",
        "Nova senha",
        "Confirme a nova senha",
        "Aceitar o convite",
        "Rejeitar o convite",
        "Agora voc\u00ea pode entrar como %s com sua nova senha.",
        "A conta %s e o seu convite foram removidos.",
        "Voltar ao convite",
        "O apelido ou a senha tempor\u00e1ria n\u00e3o confere",
        "Convite",
        "Entrar",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {
    "The invitation could not be answered", "N\u00e3o foi poss\u00edvel responder ao convite"};

// The ident of the audit records: fixed, whatever name the program was started under.
constexpr char programName[] = "kelBaxAcceptInvite.cgi";

// A form of three passwords, a nickname and a button is far smaller.
constexpr long maximumBodyLength = 4096;

struct invitationRequestType {
  const kelBaxWebRequest &web;
  std::string nickname; // valid once the request is read; shown only escaped

  const char *text(textType which) const { return web.text(texts, which); }
};

// Hands the code back, so that the answer and the run's result are one statement. No invitation
// and a wrong temporary password are one answer: the page must not tell who is invited.
kelBaxErrorType showCodeError(const invitationRequestType &request, kelBaxErrorType code) {
  const std::string back = "?user=" + request.nickname;
  if (code != kelBaxInvitationNotFound && code != kelBaxIncorrectPassword)
    return request.web.showCodeError(code, back, request.text(backText));
  request.web.showError(400, request.text(wrongCredentialsText), back, request.text(backText));
  return code;
}

void showForm(const invitationRequestType &request) {
  request.web.showPage(kelBaxShowInvitationForm, {{"language", request.web.languageTag()},
                                                  {"title", request.text(titleText)},
                                                  {"invitationFor", request.text(invitationForText)},
                                                  {"nickname", request.nickname},
                                                  {"instructions", request.text(instructionsText)},
                                                  {"temporaryPasswordLabel", request.text(temporaryPasswordLabelText)},
                                                  {"newPasswordLabel", request.text(newPasswordLabelText)},
                                                  {"confirmationLabel", request.text(confirmationLabelText)},
                                                  {"acceptButton", request.text(acceptButtonText)},
                                                  {"rejectButton", request.text(rejectButtonText)}});
}

// A mail failure (36) comes after everything is stored: the answer stands, with a note.
void showAnswered(const invitationRequestType &request, kelBaxCliMessageType outcome, textType details,
                  kelBaxErrorType code) {
  const char *heading = KelBaxGetCliUserInterface(outcome, request.web.language());
  request.web.showPage(kelBaxShowInvitationAnswered,
                       {{"language", request.web.languageTag()},
                        {"title", heading},
                        {"outcome", heading},
                        {"details", KelBaxWithText(request.text(details), request.nickname)},
                        {"note", code == kelBaxOk ? std::string() : request.web.codeMessage(code)},
                        // Whoever accepted goes on to sign in; a rejection leaves no account to sign in to.
                        {"signInShown", outcome == kelBaxInvitationAcceptedMessage ? "yes" : ""},
                        {"signInText", request.text(signInText)}});
}

kelBaxErrorType accept(const invitationRequestType &request) {
  kelBaxConfigurationOptionsType configuration;
  if (const kelBaxErrorType result = KelBaxReadPageConfiguration(configuration); result != kelBaxOk)
    return showCodeError(request, result);

  kelBaxSecret temporaryPassword;
  if (!request.web.takeSecret("temporary-password", kelBaxMaximumTemporaryPasswordLength, temporaryPassword) ||
      KelBaxCheckTemporaryPassword(&temporaryPassword) != kelBaxOk)
    return showCodeError(request, kelBaxInvalidPassword);

  kelBaxUserDataType invitedUser;
  if (const kelBaxErrorType result = KelBaxGetInvitedUser(&configuration, request.nickname, &invitedUser);
      result != kelBaxOk)
    return showCodeError(request, result);

  // The new password's rules only once the temporary password has matched: until then an invited
  // nickname and an unknown one get the same answers.
  const kelBaxErrorType result =
      KelBaxAcceptInvite(&configuration, &temporaryPassword, &invitedUser, [&](kelBaxUserDataType &account) {
        kelBaxSecret newPassword, confirmation;
        // Longer than any password may be: not worth comparing.
        if (!request.web.takeSecret("new-password", kelBaxSecret::kelBaxCapacity, newPassword))
          return kelBaxInvalidPassword;
        if (!request.web.takeSecret("new-password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation))
          return kelBaxPasswordsDontMatch;
        return KelBaxSetInvitedUserPassword(&configuration, &newPassword, &confirmation, &account);
      });
  temporaryPassword.clear();
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCodeError(request, result);
  showAnswered(request, kelBaxInvitationAcceptedMessage, acceptedDetailsText, result);
  return result;
}

kelBaxErrorType reject(const invitationRequestType &request) {
  kelBaxConfigurationOptionsType configuration;
  if (const kelBaxErrorType result = KelBaxReadPageConfiguration(configuration); result != kelBaxOk)
    return showCodeError(request, result);

  // Taken as typed: one too long for any temporary password is kept as nothing, which matches no
  // invitation.
  kelBaxSecret temporaryPassword;
  request.web.takeSecret("temporary-password", kelBaxMaximumTemporaryPasswordLength, temporaryPassword);

  kelBaxUserDataType invitedUser;
  if (const kelBaxErrorType result = KelBaxGetInvitedUser(&configuration, request.nickname, &invitedUser);
      result != kelBaxOk)
    return showCodeError(request, result);

  const kelBaxErrorType result = KelBaxRejectInvite(&configuration, &temporaryPassword, &invitedUser);
  temporaryPassword.clear();
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCodeError(request, result);
  showAnswered(request, kelBaxInvitationRejectedMessage, rejectedDetailsText, result);
  return result;
}

} // namespace

int main() {
  kelBaxWebRequest web(errorTitle);
  if (const kelBaxErrorType started = KelBaxStartRun(kelBaxSystemConfigurationOnly); started != kelBaxOk) {
    KelBaxBeginAudit(programName, "");
    KelBaxEndAudit(started, "");
    web.showError(500, web.codeMessage(started));
    return 0;
  }
  switch (web.read(maximumBodyLength)) {
  case kelBaxWebRequest::readType::noWebServer:
    std::fprintf(stderr, "kelBaxAcceptInvite.cgi: a CGI program, run by a web server\n");
    return kelBaxIncorrectEnvironment;
  case kelBaxWebRequest::readType::answered:
    return 0;
  case kelBaxWebRequest::readType::ready:
    break;
  }

  const char *nickname = web.field("user");
  if (nickname == nullptr ||
      KelBaxCheckStringField(nickname, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk) {
    web.showError(400, web.codeMessage(kelBaxInvalidNickname));
    return 0;
  }
  const invitationRequestType request{web, nickname};

  if (!web.isPost()) {
    showForm(request);
    return 0;
  }
  // Failed answers count against the client's address; one the server does not give (or gives in
  // no known form) shares its count with every other such client.
  KelBaxSetLoginSource(web.loginSource());
  const char *action = web.field("action");
  if (action != nullptr && std::strcmp(action, "accept") == 0) {
    KelBaxBeginAudit(programName, "accept");
    KelBaxEndAudit(accept(request), request.nickname);
  } else if (action != nullptr && std::strcmp(action, "reject") == 0) {
    KelBaxBeginAudit(programName, "reject");
    KelBaxEndAudit(reject(request), request.nickname);
  } else {
    // The page says what went wrong; the program's own status is no one's business.
    static_cast<void>(showCodeError(request, kelBaxInvalidArgument));
  }
  return 0;
}
