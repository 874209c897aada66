// kelBaxForgotPassword.cgi: asking for a forgotten password. GET shows the form for an e-mail
// address; a POST mails a one-time link to kelBaxResetPassword.cgi when the address is an account's,
// and answers the same page, in the same time, when it is not. Installed set-user-id to the account
// that owns the data, like the other pages.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "kelBaxAudit.h"
#include "kelBaxConfiguration.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxRequestPasswordReset.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxShowForgotPasswordForm.h"
#include "kelBaxShowForgotPasswordSent.h"
#include "kelBaxWebRequest.h"

namespace {

enum textType : std::size_t {
  titleText,
  instructionsText,
  emailLabelText,
  sendButtonText,
  sentText,
  signInLinkText,
  numberOfTexts
};

constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Forgot your password?",
        "Type the e-mail address of your account. We will mail you a link to choose a new password; it "
        "works for one hour, once.",
        "E-mail address",
        "Mail me the link",
        "If an account has this address, a link to choose a new password is on its way there. It works for "
        "one hour, once. Nothing arrived? Look in the spam folder, or ask again in a few minutes.",
        "Back to sign in",
    },
    {
        "Esqueceu a senha?",
        "Digite o endere\u00e7o de e-mail da sua conta. Enviaremos um link para escolher uma nova senha; "
        "ele vale por uma hora, uma \u00fanica vez.",
        "Endere\u00e7o de e-mail",
        "Enviar o link",
        "Se uma conta tem este endere\u00e7o, um link para escolher uma nova senha est\u00e1 a caminho. Ele "
        "vale por uma hora, uma \u00fanica vez. N\u00e3o chegou? Olhe a pasta de spam, ou pe\u00e7a de novo "
        "daqui a alguns minutos.",
        "Voltar para entrar",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"The link could not be asked for",
                                                                          "N\u00e3o foi poss\u00edvel pedir o link"};

constexpr char programName[] = "kelBaxForgotPassword.cgi";
// One address and a button.
constexpr long maximumBodyLength = 512;

void showForm(const kelBaxWebRequest &request) {
  request.showPage(kelBaxShowForgotPasswordForm, {{"language", request.languageTag()},
                                                  {"title", request.text(texts, titleText)},
                                                  {"instructions", request.text(texts, instructionsText)},
                                                  {"emailLabel", request.text(texts, emailLabelText)},
                                                  {"sendButton", request.text(texts, sendButtonText)},
                                                  {"signInLink", request.text(texts, signInLinkText)}});
}

// The answer goes out whole before any mail does, the same for every address. The web server ends
// the response when the program's output closes, and then stops the program: so the run goes on in
// a child out of the server's reach, with its output elsewhere, while this process leaves at once.
void answerSent(const kelBaxWebRequest &request) {
  request.showPage(kelBaxShowForgotPasswordSent, {{"language", request.languageTag()},
                                                  {"title", request.text(texts, titleText)},
                                                  {"sent", request.text(texts, sentText)},
                                                  {"signInLink", request.text(texts, signInLinkText)}});
  std::fflush(stdout);
  // The child tells it is on its own by closing its end of started. Without a child, the mail goes
  // from here, only later than it should.
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0)
    return;
  const pid_t child = fork();
  if (child > 0) {
    close(started[1]);
    char ignored;
    while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  if (child == 0) {
    setsid();
    if (const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC); nothing >= 0) {
      dup2(nothing, STDOUT_FILENO);
      close(nothing);
    }
    // The server stops reading the error output too.
    std::signal(SIGPIPE, SIG_IGN);
  }
  close(started[0]);
  close(started[1]);
}

kelBaxErrorType requestLink(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration) {
  const char *email = request.field("email");
  bool answered = false;
  const kelBaxErrorType result = KelBaxRequestPasswordReset(&configuration, email != nullptr ? email : "", [&] {
    answerSent(request);
    answered = true;
  });
  if (answered)
    return result; // a refused mail is the audit's business, not the page's: the answer stands
  const char *back = request.text(texts, titleText);
  switch (result) {
  case kelBaxInvalidEmail:
  case kelBaxTooManyFailedLogins:
    request.showError(400, request.codeMessage(result), "kelBaxForgotPassword.cgi", back);
    return result;
  default:
    return request.showCodeError(result, "kelBaxForgotPassword.cgi", back);
  }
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
  // Every request counts against the client's address, as a failed sign-in does.
  KelBaxSetLoginSource(request.loginSource());
  KelBaxBeginAudit(programName, "forgot-password");
  // The account stays out of the record: the page does not learn whether there is one.
  KelBaxEndAudit(requestLink(request, configuration), "");
  return 0;
}
