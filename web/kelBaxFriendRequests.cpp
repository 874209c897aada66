// kelBaxFriendRequests.cgi: the registration requests that name the signed-in person as their
// friend, each with its approval and disapproval by the rules of the command line's -q, -v and -d.
// GET lists them; a POST, with the form's token, decides one. Only the friend a request names can
// decide it: the operations match the request on the signed-in account, never on the form.
// Installed set-user-id like the other pages.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kelBaxApproveRegistrationRequest.h"
#include "kelBaxAudit.h"
#include "kelBaxConfiguration.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxShowFriendRequest.h"
#include "kelBaxShowFriendRequestDecided.h"
#include "kelBaxShowFriendRequests.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

enum textType : std::size_t {
  titleText,
  introText,
  noneText,
  nameLabelText,
  nicknameLabelText,
  emailLabelText,
  approveButtonText,
  disapproveButtonText,
  approveLabelText,
  disapproveLabelText,
  approvedText,
  disapprovedText,
  signInFirstText,
  signInText,
  backText,
  numberOfTexts
};

// "%s" stands for the requester's nickname.
constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Requests addressed to you",
        "These people asked for an account and named you as their friend. Approving a request lets its "
        "account sign in; disapproving it removes the account. Either way its owner is told by mail.",
        "No request is waiting for you.",
        "Name",
        "Nickname",
        "E-mail",
        "Approve",
        "Disapprove",
        "Approve the request of %s",
        "Disapprove the request of %s",
        "You approved the request of %s: the account can sign in now.",
        "You disapproved the request of %s: the account has been removed.",
        "Sign in to see the requests addressed to you.",
        "Sign in",
        "Back to the requests",
    },
    {
        "Pedidos endere\u00e7ados a voc\u00ea",
        "Estas pessoas pediram uma conta e indicaram voc\u00ea como amigo. Aprovar um pedido permite que a "
        "conta entre; recus\u00e1-lo remove a conta. Nos dois casos, o dono \u00e9 avisado por e-mail.",
        "Nenhum pedido aguarda voc\u00ea.",
        "Nome",
        "Apelido",
        "E-mail",
        "Aprovar",
        "Recusar",
        "Aprovar o pedido de %s",
        "Recusar o pedido de %s",
        "Voc\u00ea aprovou o pedido de %s: a conta j\u00e1 pode entrar.",
        "Voc\u00ea recusou o pedido de %s: a conta foi removida.",
        "Entre para ver os pedidos endere\u00e7ados a voc\u00ea.",
        "Entrar",
        "Voltar aos pedidos",
    },
}};

constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {
    "The request could not be answered", "N\u00e3o foi poss\u00edvel responder ao pedido"};

constexpr char programName[] = "kelBaxFriendRequests.cgi";
// A token, a nickname and a button.
constexpr long maximumBodyLength = 1024;

// A request that is not the signed-in person's, or names no account, is the form's mistake.
kelBaxErrorType showCodeError(const kelBaxWebRequest &request, kelBaxErrorType code) {
  const int status = code == kelBaxRequestNotFound || code == kelBaxFriendNotFound ? 400 : KelBaxWebStatusOfCode(code);
  request.showError(status, request.codeMessage(code), "?", request.text(texts, backText));
  return code;
}

// The list of the requests waiting for the session's account. A list that cannot be read is the
// code's page.
kelBaxErrorType showRequests(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                             const kelBaxWebSessionType &session) {
  std::vector<kelBaxUserDataType> requesters;
  const kelBaxErrorType read =
      KelBaxGetPendingRegistrationRequestsPerUser(&configuration, session.nickname.c_str(), requesters);
  // No request at all in the files is no request for this friend either.
  if (read != kelBaxOk && read != kelBaxNoPendingRequests)
    return showCodeError(request, read);
  std::vector<kelBaxPageFieldsType> rows;
  for (const kelBaxUserDataType &requester : requesters)
    rows.push_back({{"nameLabel", request.text(texts, nameLabelText)},
                    {"name", requester.name},
                    {"nicknameLabel", request.text(texts, nicknameLabelText)},
                    {"nickname", requester.nickname},
                    {"emailLabel", request.text(texts, emailLabelText)},
                    {"email", requester.email},
                    {"token", session.token},
                    {"approveButton", request.text(texts, approveButtonText)},
                    {"approveLabel", KelBaxWithText(request.text(texts, approveLabelText), requester.nickname)},
                    {"disapproveButton", request.text(texts, disapproveButtonText)},
                    {"disapproveLabel", KelBaxWithText(request.text(texts, disapproveLabelText), requester.nickname)}});
  request.showPageWithRows(kelBaxShowFriendRequests,
                           {{"language", request.languageTag()},
                            {"title", request.text(texts, titleText)},
                            {"intro", rows.empty() ? std::string() : request.text(texts, introText)},
                            {"none", rows.empty() ? request.text(texts, noneText) : std::string()}},
                           kelBaxShowFriendRequest, rows);
  return kelBaxOk;
}

// The decision of the form on the session's behalf: the operation finds the request by the
// session's account and the requester, so a request addressed to someone else is 55, unchanged.
kelBaxErrorType decide(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                       const kelBaxWebSessionType &session, std::string &requester) {
  // Only the page's own form knows the token: a post from another site, with the cookie the browser
  // adds, does not.
  if (!request.hasTokenOf(session))
    return showCodeError(request, kelBaxIncorrectCookie);
  const char *action = request.field("action");
  const bool approve = action != nullptr && std::strcmp(action, "approve") == 0;
  if (!approve && (action == nullptr || std::strcmp(action, "disapprove") != 0))
    return showCodeError(request, kelBaxInvalidArgument);
  const char *typed = request.field("requester");
  if (typed == nullptr ||
      KelBaxCheckStringField(typed, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk)
    return showCodeError(request, kelBaxInvalidNickname);
  requester = typed;
  const kelBaxErrorType result =
      approve ? KelBaxApproveRegistrationRequest(&configuration, session.nickname.c_str(), requester.c_str())
              : KelBaxDisapproveRegistrationRequest(&configuration, session.nickname.c_str(), requester.c_str());
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return showCodeError(request, result);
  // A mail failure (36) comes after the decision is stored: it stands, with a warning. The list is
  // the next page's, so that no answer reads the accounts twice.
  request.showPage(kelBaxShowFriendRequestDecided,
                   {{"language", request.languageTag()},
                    {"title", request.text(texts, titleText)},
                    {"note", KelBaxWithText(request.text(texts, approve ? approvedText : disapprovedText), requester)},
                    {"warning", result == kelBaxOk ? std::string() : request.codeMessage(result)},
                    {"backText", request.text(texts, backText)}});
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
    request.showError(KelBaxWebStatusOfCode(kelBaxNotLoggedIn), request.text(texts, signInFirstText),
                      "kelBaxSignIn.cgi", request.text(texts, signInText));
    return 0;
  }
  if (!request.isPost()) {
    static_cast<void>(showRequests(request, configuration, *session));
    return 0;
  }
  const char *action = request.field("action");
  const bool known =
      action != nullptr && (std::strcmp(action, "approve") == 0 || std::strcmp(action, "disapprove") == 0);
  KelBaxBeginAudit(programName, known ? action : "decide");
  // The session proves who decides, as the command line's login does.
  KelBaxAuditSetActor(session->nickname);
  std::string requester;
  const kelBaxErrorType result = decide(request, configuration, *session, requester);
  KelBaxEndAudit(result, requester);
  return 0;
}
