// kelBaxAcceptInvite.cgi: the page the invitation mail links to. GET shows the form for the invited
// nickname; POST accepts or rejects the invitation by the same rules as kelBax -t and -j. Installed
// set-user-id to the account that owns the data, so the web server's own user needs no access to it.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kelBaxAcceptInvite.h"
#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxConfiguration.h"
#include "kelBaxFunctions.h"
#include "kelBaxInvitedUser.h"
#include "kelBaxPrivateDataFiles.h"
#include "kelBaxRejectInvite.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowInvitationAnswered.h"
#include "kelBaxShowInvitationForm.h"
#include "kelBaxWebPage.h"
#include "vycgi.h"

namespace {

enum textType : std::size_t {
  titleText,
  invitationForText,
  instructionsText,
  temporaryPasswordLabelText,
  newPasswordLabelText,
  confirmationLabelText,
  acceptButtonText,
  rejectButtonText,
  acceptedDetailsText,
  rejectedDetailsText,
  errorTitleText,
  errorWordText,
  backText,
  unknownErrorText,
  methodNotAllowedText,
  unreadableFormText,
  numberOfTexts
};

// [language][text]; "%s" stands for the nickname.
constexpr std::array<std::array<const char *, numberOfTexts>, kelBaxNumberOfLanguages> texts = {{
    {
        "Invitation",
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
        "The invitation could not be answered",
        "error",
        "Back to the invitation",
        "The request could not be completed",
        "This page answers only GET and POST requests",
        "The form could not be read",
    },
    {
        "Convite",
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
        "N\u00e3o foi poss\u00edvel responder ao convite",
        "erro",
        "Voltar ao convite",
        "N\u00e3o foi poss\u00edvel concluir o pedido",
        "Esta p\u00e1gina s\u00f3 atende pedidos GET e POST",
        "N\u00e3o foi poss\u00edvel ler o formul\u00e1rio",
    },
}};

// The ident of the audit records: fixed, whatever name the program was started under.
constexpr char programName[] = "kelBaxAcceptInvite.cgi";

// A form of three passwords, a nickname and a button is far smaller.
constexpr long maximumBodyLength = 4096;

struct requestType {
  kelBaxLanguageType language = kelBaxEnglish;
  std::string nickname; // valid once the request is read; shown only escaped
};

const char *text(const requestType &request, textType which) { return texts[request.language][which]; }

std::string withNickname(const char *format, const std::string &nickname) {
  std::string filled(format);
  if (const std::size_t at = filled.find("%s"); at != std::string::npos)
    filled.replace(at, 2, nickname);
  return filled;
}

const char *statusLine(int status) {
  switch (status) {
  case 200:
    return "200 OK";
  case 400:
    return "400 Bad Request";
  case 405:
    return "405 Method Not Allowed";
  default:
    return "500 Internal Server Error";
  }
}

void writeHeader(int status, const requestType &request, const char *extraLine = nullptr) {
  vyCgiBeginHttpHeader("text/html; charset=utf-8");
  std::printf("Status: %s\n", statusLine(status));
  // The page may name the account; no cache keeps it.
  std::printf("Cache-Control: no-store\n");
  std::printf("Content-Language: %s\n", request.language == kelBaxPortuguese ? "pt" : "en");
  if (extraLine != nullptr)
    std::printf("%s\n", extraLine);
  vyCgiEndHttpHeader();
}

// The web catalog's text of the code with its number; a code the catalog has no text for gets a
// general one, so a bare number is never all the page says.
std::string codeMessage(const requestType &request, kelBaxErrorType code) {
  const char *message = code < kelBaxNumberOfErrors ? KelBaxGetWebErrorMessage(code, request.language) : nullptr;
  std::string line = message != nullptr ? message : text(request, unknownErrorText);
  line += " (";
  line += text(request, errorWordText);
  line += " #" + std::to_string(code) + ")";
  return line;
}

// The mistakes of whoever fills the form; every other code is the server's.
int statusOfCode(kelBaxErrorType code) {
  switch (code) {
  case kelBaxInvalidPassword:
  case kelBaxPasswordsDontMatch:
  case kelBaxInvalidArgument:
  case kelBaxInvalidNickname:
  case kelBaxIncorrectPassword:
  case kelBaxInvitationNotFound:
  case kelBaxInvitationExpired:
    return 400;
  default:
    return 500;
  }
}

// vyCgiShowErrorPage puts its texts on the page as they are: everything is escaped here.
void showErrorPage(int status, const requestType &request, const std::string &message, bool linkBack,
                   const char *extraLine = nullptr) {
  writeHeader(status, request, extraLine);
  const std::string title = KelBaxEscapeHtml(text(request, errorTitleText));
  const std::string first = KelBaxEscapeHtml(message);
  std::string back;
  if (linkBack && !request.nickname.empty())
    back = "<a id=\"back\" href=\"?user=" + KelBaxEscapeHtml(request.nickname) + "\">" +
           KelBaxEscapeHtml(text(request, backText)) + "</a>";
  vyCgiShowErrorPage(title.c_str(), first.c_str(), back.empty() ? nullptr : back.c_str());
}

// Hands the code back, so that the answer and the run's result are one statement.
kelBaxErrorType showCodeError(const requestType &request, kelBaxErrorType code) {
  showErrorPage(statusOfCode(code), request, codeMessage(request, code), true);
  return code;
}

void showPage(const requestType &request, void (*page)(), const kelBaxPageFieldsType &fields) {
  const std::optional<std::string> captured = KelBaxCapturePage(page);
  const std::optional<std::string> filled = captured ? KelBaxFillPage(*captured, fields) : std::optional<std::string>{};
  if (!filled) {
    showErrorPage(500, request, text(request, unknownErrorText), false);
    return;
  }
  writeHeader(200, request);
  std::fwrite(filled->data(), 1, filled->size(), stdout);
}

void showForm(const requestType &request) {
  showPage(request, kelBaxShowInvitationForm,
           {{"language", request.language == kelBaxPortuguese ? "pt" : "en"},
            {"title", text(request, titleText)},
            {"invitationFor", text(request, invitationForText)},
            {"nickname", request.nickname},
            {"instructions", text(request, instructionsText)},
            {"temporaryPasswordLabel", text(request, temporaryPasswordLabelText)},
            {"newPasswordLabel", text(request, newPasswordLabelText)},
            {"confirmationLabel", text(request, confirmationLabelText)},
            {"acceptButton", text(request, acceptButtonText)},
            {"rejectButton", text(request, rejectButtonText)}});
}

// A mail failure (36) comes after everything is stored: the answer stands, with a note.
void showAnswered(const requestType &request, kelBaxCliMessageType outcome, textType details, kelBaxErrorType code) {
  const char *heading = KelBaxGetCliUserInterface(outcome, request.language);
  showPage(request, kelBaxShowInvitationAnswered,
           {{"language", request.language == kelBaxPortuguese ? "pt" : "en"},
            {"title", heading},
            {"outcome", heading},
            {"details", withNickname(text(request, details), request.nickname)},
            {"note", code == kelBaxOk ? std::string() : codeMessage(request, code)}});
}

// The installed system configuration; a test setup's web server may name another, which only an
// unprivileged run takes.
kelBaxErrorType readConfiguration(kelBaxConfigurationOptionsType &configuration) {
  std::string fileName = kelBaxSystemConfigurationFile;
  if (!KelBaxIsPrivilegedRun())
    if (const char *chosen = std::getenv("KEL_BAX_CONFIGURATION"); chosen != nullptr && *chosen != '\0')
      fileName = chosen;
  if (KelBaxCheckStringField(fileName.c_str(), kelBaxPathCharacters, 1, kelBaxMaximumConfigurationFileNameLength) !=
      kelBaxOk)
    return kelBaxInvalidConfigurationFile;
  if (const kelBaxErrorType result = KelBaxGetConfigurationOptionsValues(fileName.c_str(), &configuration);
      result != kelBaxOk)
    return result;
  std::string offendingPath;
  if (KelBaxCheckPrivateDataFiles(configuration, offendingPath) != kelBaxOk)
    return kelBaxInsecureDataFiles;
  return kelBaxOk;
}

const char *formValue(const char *name) {
  const vyCgiFormEntryType *entry = vyCgiFindFirstFormEntry(name);
  return entry != nullptr ? entry->value : nullptr;
}

// A missing field is the empty password; false, with secret empty, for one longer than maximumLength.
bool takeSecret(const char *name, std::size_t maximumLength, kelBaxSecret &secret) {
  secret.clear();
  const char *value = formValue(name);
  if (value == nullptr)
    return true;
  const std::string_view typed(value);
  return typed.size() <= maximumLength && secret.assign(typed);
}

// The library frees the form without wiping it; the passwords must not stay behind in the heap.
struct formGuardType {
  ~formGuardType() {
    for (vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next)
      if (entry->value != nullptr)
        KelBaxWipeMemory(entry->value, std::strlen(entry->value));
    vyCgiFreeResources();
  }
};

kelBaxErrorType accept(const requestType &request) {
  kelBaxConfigurationOptionsType configuration;
  if (const kelBaxErrorType result = readConfiguration(configuration); result != kelBaxOk)
    return showCodeError(request, result);

  kelBaxSecret temporaryPassword;
  if (!takeSecret("temporary-password", kelBaxMaximumTemporaryPasswordLength, temporaryPassword) ||
      KelBaxCheckTemporaryPassword(&temporaryPassword) != kelBaxOk)
    return showCodeError(request, kelBaxInvalidPassword);

  kelBaxUserDataType invitedUser;
  if (const kelBaxErrorType result = KelBaxGetInvitedUser(&configuration, request.nickname, &invitedUser);
      result != kelBaxOk)
    return showCodeError(request, result);

  {
    kelBaxSecret newPassword, confirmation;
    // Longer than any password may be: not worth comparing.
    if (!takeSecret("new-password", kelBaxSecret::kelBaxCapacity, newPassword))
      return showCodeError(request, kelBaxInvalidPassword);
    if (!takeSecret("new-password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation))
      return showCodeError(request, kelBaxPasswordsDontMatch);
    if (const kelBaxErrorType result =
            KelBaxSetInvitedUserPassword(&configuration, &newPassword, &confirmation, &invitedUser);
        result != kelBaxOk)
      return showCodeError(request, result);
  }

  const kelBaxErrorType result = KelBaxAcceptInvite(&configuration, &temporaryPassword, &invitedUser);
  temporaryPassword.clear();
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCodeError(request, result);
  showAnswered(request, kelBaxInvitationAcceptedMessage, acceptedDetailsText, result);
  return result;
}

kelBaxErrorType reject(const requestType &request) {
  kelBaxConfigurationOptionsType configuration;
  if (const kelBaxErrorType result = readConfiguration(configuration); result != kelBaxOk)
    return showCodeError(request, result);

  // Taken as typed: one too long for any temporary password is kept as nothing, which matches no
  // invitation.
  kelBaxSecret temporaryPassword;
  takeSecret("temporary-password", kelBaxMaximumTemporaryPasswordLength, temporaryPassword);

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

bool isUrlEncodedForm(const char *contentType) {
  constexpr std::string_view expected = "application/x-www-form-urlencoded";
  if (contentType == nullptr || std::strlen(contentType) != expected.size())
    return false;
  for (std::size_t index = 0; index < expected.size(); ++index) {
    char character = contentType[index];
    if (character >= 'A' && character <= 'Z')
      character = static_cast<char>(character + 32);
    if (character != expected[index])
      return false;
  }
  return true;
}

// What vyCgiInitialize would refuse with a page of its own, answered here as the client's mistake;
// the bound keeps a request from making the library hold a body of any size.
bool isReadableBody() {
  if (!isUrlEncodedForm(std::getenv("CONTENT_TYPE")))
    return false;
  const char *length = std::getenv("CONTENT_LENGTH");
  if (length == nullptr || KelBaxCheckStringField(length, kelBaxDigitCharacters, 1, 4) != kelBaxOk)
    return false;
  const long bytes = std::strtol(length, nullptr, 10);
  return bytes > 0 && bytes <= maximumBodyLength;
}

} // namespace

int main() {
  requestType request;
  if (const kelBaxErrorType started = KelBaxStartRun(kelBaxSystemConfigurationOnly); started != kelBaxOk) {
    KelBaxBeginAudit(programName, "");
    KelBaxEndAudit(started, "");
    showErrorPage(500, request, codeMessage(request, started), false);
    return 0;
  }
  const char *software = std::getenv("SERVER_SOFTWARE");
  if (software == nullptr || *software == '\0') {
    std::fprintf(stderr, "kelBaxAcceptInvite.cgi: a CGI program, run by a web server\n");
    return kelBaxIncorrectEnvironment;
  }
  request.language = KelBaxChooseWebLanguage(std::getenv("HTTP_ACCEPT_LANGUAGE"));

  const char *method = std::getenv("REQUEST_METHOD");
  const bool get = method != nullptr && std::strcmp(method, "GET") == 0;
  const bool post = method != nullptr && std::strcmp(method, "POST") == 0;
  if (!get && !post) {
    showErrorPage(405, request, text(request, methodNotAllowedText), false, "Allow: GET, POST");
    return 0;
  }
  if (post && !isReadableBody()) {
    showErrorPage(400, request, text(request, unreadableFormText), false);
    return 0;
  }

  int outsideWebServer = 0;
  if (vyCgiInitialize(&outsideWebServer) != vyCgiSuccess)
    return 0; // the library has answered with its error page
  const formGuardType form;

  const char *nickname = formValue("user");
  if (nickname == nullptr ||
      KelBaxCheckStringField(nickname, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk) {
    showErrorPage(400, request, codeMessage(request, kelBaxInvalidNickname), false);
    return 0;
  }
  request.nickname = nickname;

  if (get) {
    showForm(request);
    return 0;
  }
  const char *action = formValue("action");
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
