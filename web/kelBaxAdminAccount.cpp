// kelBaxAdminAccount.cgi: the administration pages that act. Without user= it adds and invites
// accounts (-a, -i); with user= it shows one account and offers what the signed-in account may do to
// it: lock and unlock, reset the password (or send an invitation again), change the name, start an
// e-mail change, change the profile, delete. Every action calls the command line's operation, with
// its rights, codes and mails; a lock, a reset and a deletion ask to be confirmed on a page of their
// own first. Installed set-user-id to the account that owns the data, like the other pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAccountStanding.h"
#include "kelBaxAddUser.h"
#include "kelBaxAudit.h"
#include "kelBaxAuthentication.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxChangeUserEmail.h"
#include "kelBaxChangeUserName.h"
#include "kelBaxChangeUserProfile.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxConfiguration.h"
#include "kelBaxDecimal.h"
#include "kelBaxDeleteUser.h"
#include "kelBaxFunctions.h"
#include "kelBaxLockUser.h"
#include "kelBaxNicknames.h"
#include "kelBaxPasswords.h"
#include "kelBaxResetUserPassword.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"
#include "kelBaxShowAdminAccountAction.h"
#include "kelBaxShowAdminAccountConfirm.h"
#include "kelBaxShowAdminAccountDetails.h"
#include "kelBaxShowAdminAccountDone.h"
#include "kelBaxShowAdminAccountEmail.h"
#include "kelBaxShowAdminAccountLinks.h"
#include "kelBaxShowAdminAccountName.h"
#include "kelBaxShowAdminAccountNew.h"
#include "kelBaxShowAdminAccountProfile.h"
#include "kelBaxUnlockUser.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

// Indexes the rows of texts below, in the same order for both languages: newProfileNoteText is 7,
// the place of "A number from %s up" counted from 0. Long strings are split into adjacent literals
// that the compiler joins, so a comma, not a line's end, closes an entry; one comma lost would
// fuse two texts and shift the rest.
enum textType : std::size_t {
  newTitleText,
  newInstructionsText,
  nameLabelText,
  nameConfirmationLabelText,
  emailLabelText,
  emailConfirmationLabelText,
  profileLabelText,
  newProfileNoteText,
  inviteButtonText,
  addHeadingText,
  addNoteText,
  passwordLabelText,
  passwordConfirmationLabelText,
  addButtonText,
  accountTitleText,
  nicknameLabelText,
  stateLabelText,
  activeStateText,
  awaitingAcceptanceStateText,
  lockedStateText,
  unlockAskedStateText,
  noRightsText,
  lockButtonText,
  unlockButtonText,
  resetButtonText,
  renewButtonText,
  deleteButtonText,
  nameHeadingText,
  newNameLabelText,
  nameButtonText,
  emailHeadingText,
  emailNoteText,
  newEmailLabelText,
  emailButtonText,
  profileHeadingText,
  newProfileLabelText,
  profileNoteText,
  profileButtonText,
  linksHeadingText,
  usersText,
  newAccountText,
  confirmTitleText,
  lockQuestionText,
  resetQuestionText,
  renewQuestionText,
  deleteQuestionText,
  confirmLockText,
  confirmResetText,
  confirmRenewText,
  confirmDeleteText,
  cancelText,
  accountDetailsText,
  backToAccountText,
  backToNewText,
  invitationKeptText,
  signInFirstText,
  signInText,
  numberOfTexts
};

// "%s" stands for a nickname or a number, as each text says.
constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Add or invite an account",
        "The nickname is made from the name. An invited person gets a temporary password by mail and "
        "chooses his own when he accepts; an added account gets the password you type below.",
        "Full name",
        "Full name again",
        "E-mail address",
        "E-mail address again",
        "Profile",
        "A number from %s up: the smaller, the more rights.",
        "Invite",
        "Or add the account with a password",
        "Type the new user's password twice; tell it to him yourself: no mail carries it.",
        "Password",
        "Password again",
        "Add the account",
        "Account",
        "Nickname",
        "State",
        "Active",
        "Invitation not yet accepted",
        "Locked since %s",
        "; unlocking asked on %s",
        "You have no rights over this account: nothing can be done to it here.",
        "Lock the account",
        "Unlock the account",
        "Reset the password",
        "Send the invitation again",
        "Delete the account",
        "Change the name",
        "New full name",
        "Change the name",
        "Change the e-mail address",
        "A key is mailed to the new address; the address changes once it is confirmed.",
        "New e-mail address",
        "Send the key",
        "Change the profile",
        "New profile",
        "A number from %s up, but not 4 (a registration awaiting approval).",
        "Change the profile",
        "Administration",
        "The users",
        "Add or invite an account",
        "Please confirm",
        "Lock the account %s? Its owner cannot sign in until it is unlocked.",
        "Reset the password of %s? Its password stops working at once, and a temporary password is "
        "mailed to the account.",
        "Send the invitation of %s again? Its former temporary password stops working at once.",
        "Delete the account %s? Its invitations, requests, lock and pending e-mail change go with it, "
        "and it is told by mail. This cannot be undone.",
        "Yes, lock it",
        "Yes, reset it",
        "Yes, send it again",
        "Yes, delete it",
        "Cancel",
        "Account: %s",
        "Back to the account",
        "Add or invite another account",
        "The invitation is kept: send it again from the account's page.",
        "Sign in first to use the administration pages.",
        "Sign in",
    },
    {
        "Adicionar ou convidar uma conta",
        "O apelido \u00e9 formado a partir do nome. Quem \u00e9 convidado recebe uma senha tempor\u00e1ria "
        "por e-mail e escolhe a sua ao aceitar; uma conta adicionada recebe a senha que voc\u00ea digitar "
        "abaixo.",
        "Nome completo",
        "Nome completo novamente",
        "Endere\u00e7o de e-mail",
        "Endere\u00e7o de e-mail novamente",
        "Perfil",
        "Um n\u00famero a partir de %s: quanto menor, mais direitos.",
        "Convidar",
        "Ou adicione a conta com uma senha",
        "Digite duas vezes a senha do novo usu\u00e1rio; informe-a voc\u00ea mesmo: nenhum e-mail a leva.",
        "Senha",
        "Senha novamente",
        "Adicionar a conta",
        "Conta",
        "Apelido",
        "Situa\u00e7\u00e3o",
        "Ativa",
        "Convite ainda n\u00e3o aceito",
        "Bloqueada desde %s",
        "; desbloqueio pedido em %s",
        "Voc\u00ea n\u00e3o tem direitos sobre esta conta: nada pode ser feito com ela aqui.",
        "Bloquear a conta",
        "Desbloquear a conta",
        "Redefinir a senha",
        "Enviar o convite novamente",
        "Excluir a conta",
        "Alterar o nome",
        "Novo nome completo",
        "Alterar o nome",
        "Alterar o endere\u00e7o de e-mail",
        "Uma chave \u00e9 enviada ao novo endere\u00e7o; o endere\u00e7o muda quando ela for confirmada.",
        "Novo endere\u00e7o de e-mail",
        "Enviar a chave",
        "Alterar o perfil",
        "Novo perfil",
        "Um n\u00famero a partir de %s, mas n\u00e3o 4 (um cadastro aguardando aprova\u00e7\u00e3o).",
        "Alterar o perfil",
        "Administra\u00e7\u00e3o",
        "Os usu\u00e1rios",
        "Adicionar ou convidar uma conta",
        "Confirme, por favor",
        "Bloquear a conta %s? Seu dono n\u00e3o poder\u00e1 entrar at\u00e9 que ela seja desbloqueada.",
        "Redefinir a senha de %s? A senha deixa de valer imediatamente, e uma senha tempor\u00e1ria \u00e9 "
        "enviada \u00e0 conta por e-mail.",
        "Enviar novamente o convite de %s? A senha tempor\u00e1ria anterior deixa de valer imediatamente.",
        "Excluir a conta %s? Seus convites, pedidos, bloqueio e troca de e-mail pendente v\u00e3o junto, e "
        "ela \u00e9 avisada por e-mail. Isto n\u00e3o pode ser desfeito.",
        "Sim, bloquear",
        "Sim, redefinir",
        "Sim, enviar novamente",
        "Sim, excluir",
        "Cancelar",
        "Conta: %s",
        "Voltar \u00e0 conta",
        "Adicionar ou convidar outra conta",
        "O convite foi mantido: envie-o novamente pela p\u00e1gina da conta.",
        "Entre primeiro para usar as p\u00e1ginas de administra\u00e7\u00e3o.",
        "Entrar",
    },
}};

// Given to the constructor of the request in main, with the languages in the order of the blocks
// in texts.
constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"The administration could not be done",
                                                                          "N\u00e3o foi poss\u00edvel administrar"};

// The ident of the audit records: fixed, whatever name the program was started under.
constexpr char programName[] = "kelBaxAdminAccount.cgi";

// A form of two names, two addresses, a profile, two passwords and the token is far smaller.
constexpr long maximumBodyLength = 4096;

// What a POST asks for, with the name the command line's audit records give the same command.
enum class actionType { add, invite, lock, unlock, reset, name, email, profile, remove };
// field is the value of action in a POST, command is the word for the audit record, and action is
// what the code branches on. The first two differ for some: a POST of "name" is recorded as
// "modify", "email" as "edit" and "profile" as "group".
struct actionEntryType {
  const char *field;
  const char *command;
  actionType action;
};
// The only list of what a POST may ask for: findAction searches it, and a value not in it is
// refused. The strings of the field column are also written by hand in the calls of
// addActionButton and showConfirm, so a renamed one must be changed there too.
constexpr actionEntryType actions[] = {
    {"add", "add", actionType::add},          {"invite", "invite", actionType::invite},
    {"lock", "lock", actionType::lock},       {"unlock", "unlock", actionType::unlock},
    {"reset", "reset", actionType::reset},    {"name", "modify", actionType::name},
    {"email", "edit", actionType::email},     {"profile", "group", actionType::profile},
    {"delete", "delete", actionType::remove},
};

// What the functions below share about one request. It holds references to the request, the
// configuration and the session, so it must not outlive them; main keeps all three until it
// returns. nickname is a copy of its own, which lets addOrInvite build a second page for an
// account that has just been made.
struct pageType {
  const kelBaxWebRequest &web;
  const kelBaxConfigurationOptionsType &configuration;
  const kelBaxWebSessionType &session;
  // The account of user=, checked; empty on the page that adds and invites.
  std::string nickname;

  const char *text(textType which) const { return web.text(texts, which); }
  // Messages already worded for the command line are taken from there, in the language of the
  // visitor, so that both ways in report a finished operation with the same sentence.
  const char *cli(std::uint32_t message) const { return KelBaxGetCliUserInterface(message, web.language()); }
  // A link that is only a query keeps the path of the program itself. "?user=" with a nickname
  // thus leads to that account's page, and the bare "?" used elsewhere drops user= and leads to
  // the form that adds and invites.
  std::string accountHref() const { return "?user=" + nickname; }
};

// Replaces the first "%s" only, and does not look at the inserted value again: "A number from %s
// up" with 2 becomes "A number from 2 up". A text without the mark comes back unchanged. Because
// this is not printf, other percent signs in a text or in the value have no meaning.
std::string withValue(const char *format, std::string_view value) {
  std::string filled(format);
  if (const std::size_t at = filled.find("%s"); at != std::string::npos)
    filled.replace(at, 2, value);
  return filled;
}

// YYYY-MM-DD in UTC, as the command line's listing of locked accounts shows it.
std::string formatDate(std::uint64_t seconds) {
  // The count is turned to UTC and not to local time, so the day shown does not depend on the time
  // zone of the server; close to midnight it can differ from the reader's own day.
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  char text[32] = "";
  // If the time cannot be split into a calendar, text keeps its empty start value and the caller
  // shows no day at all, in place of an invented one.
  if (gmtime_r(&time, &calendar) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d", &calendar);
  return text;
}

// The mistakes of whoever fills a form, and a refusal for rights, are no fault of the server.
int statusOf(kelBaxErrorType code) {
  // Lists only the codes for which this page settles the status itself; the rest go to
  // KelBaxWebStatusOfCode, shared with other pages. A new code that stands for a mistake in one of
  // these forms has to be added here if it should answer 400 whatever the shared function says.
  switch (code) {
  case kelBaxPermissionDenied:
    return 403;
  case kelBaxInvalidUsername:
  case kelBaxInvalidEmail:
  case kelBaxInvalidName:
  case kelBaxUserNamesDontMatch:
  case kelBaxEmailsDontMatch:
  case kelBaxInvalidProfile:
  case kelBaxUsersFileAlreadyExists:
  case kelBaxCannotCreateNickname:
  case kelBaxNicknameAlreadyExists:
  case kelBaxEmailAlreadyExists:
  case kelBaxAccountAlreadyLocked:
  case kelBaxAccountNotLocked:
    return 400;
  default:
    return KelBaxWebStatusOfCode(code);
  }
}

// Hands the code back, so that the answer and the run's result are one statement.
kelBaxErrorType refuse(const pageType &page, kelBaxErrorType code) {
  // The way back depends on where the visitor was: without a nickname, the form for new accounts;
  // with one, that account's page. addOrInvite always runs with an empty nickname, so its refusals
  // lead back to the form.
  if (page.nickname.empty())
    page.web.showError(statusOf(code), page.web.codeMessage(code), "?", page.text(newTitleText));
  else
    page.web.showError(statusOf(code), page.web.codeMessage(code), page.accountHref(), page.text(backToAccountText));
  return code;
}

// A form value checked as the command line checks its suboption: 1 to maximumLength characters of
// alphabet, else code.
kelBaxErrorType checkField(const char *value, const char *alphabet, std::size_t maximumLength, kelBaxErrorType code) {
  // A field missing from the POST gives the same code as one of wrong length or characters. After
  // kelBaxOk the caller may therefore use value as a string without testing for null again, and
  // the code below does so.
  if (value == nullptr || KelBaxCheckStringField(value, alphabet, 1, maximumLength) != kelBaxOk)
    return code;
  return kelBaxOk;
}

// The parts of a page, each filled already; nothing when one cannot be.
class partsType {
public:
  // Runs the function that writes the page, captures its output and fills in the fields. If either
  // step fails, failed_ is set and stays set, whatever is added later, so one bad part decides the
  // fate of the whole page.
  void add(void (*page)(), const kelBaxPageFieldsType &fields) {
    const std::optional<std::string> captured = KelBaxCapturePage(page);
    const std::optional<std::string> filled = captured ? KelBaxFillPage(*captured, fields) : std::nullopt;
    if (!filled)
      failed_ = true;
    else
      inner_ += *filled;
  }
  // Nothing is sent before this call. A page with a failed part is replaced by a plain error 500
  // and is never shown with a piece missing, such as a form without its question.
  void show(const kelBaxWebRequest &web, std::string_view title, int status = 200) const {
    if (failed_)
      web.showError(500, KelBaxGetWebCommonText(kelBaxWebUnknownErrorText, web.language()));
    else
      web.showFilledPage(title, inner_, {}, status);
  }

private:
  // The parts filled so far, in the order in which add was called, which is also their order on
  // the page.
  std::string inner_;
  bool failed_ = false;
};

void addLinks(const pageType &page, partsType &parts) {
  parts.add(kelBaxShowAdminAccountLinks, {{"heading", page.text(linksHeadingText)},
                                          {"usersText", page.text(usersText)},
                                          {"newText", page.text(newAccountText)}});
}

// The lowest profile a new account or a profile change may get from caller: his own, and never the
// administrator's.
std::uint64_t lowestProfile(const kelBaxUserDataType &caller) {
  // Smaller numbers carry more rights. A caller with profile 1 gets 2, one with 2 gets 2, and one
  // with 5 gets 5. The result is only for the notes beside the forms; whether a profile may really
  // be given is decided by KelBaxMayCreateProfile or by the operation that changes it.
  return caller.profile > 2 ? caller.profile : std::uint64_t{2};
}

// caller must come from a successful readStanding, because the limits shown here are worked out
// from his profile.
void showNewForm(const pageType &page, const kelBaxUserDataType &caller) {
  const std::string lowest = std::to_string(lowestProfile(caller));
  partsType parts;
  // Two numbers on this form are easily confused. The note tells the lowest profile allowed, while
  // the profile field starts at no less than 3: for a caller with profile 1 the note says 2 and
  // the field says 3, and for one with profile 5 both say 5. A profile of wide rights is thus
  // given only when someone types it.
  parts.add(kelBaxShowAdminAccountNew, {{"title", page.text(newTitleText)},
                                        {"instructions", page.text(newInstructionsText)},
                                        {"token", page.session.token},
                                        {"nameLabel", page.text(nameLabelText)},
                                        {"nameConfirmationLabel", page.text(nameConfirmationLabelText)},
                                        {"emailLabel", page.text(emailLabelText)},
                                        {"emailConfirmationLabel", page.text(emailConfirmationLabelText)},
                                        {"profileLabel", page.text(profileLabelText)},
                                        {"profile", std::to_string(caller.profile > 3 ? caller.profile : 3)},
                                        {"profileNote", withValue(page.text(newProfileNoteText), lowest)},
                                        {"inviteButton", page.text(inviteButtonText)},
                                        {"addHeading", page.text(addHeadingText)},
                                        {"addNote", page.text(addNoteText)},
                                        {"passwordLabel", page.text(passwordLabelText)},
                                        {"passwordConfirmationLabel", page.text(passwordConfirmationLabelText)},
                                        {"addButton", page.text(addButtonText)}});
  addLinks(page, parts);
  parts.show(page.web, page.text(newTitleText));
}

// A lock outweighs an invitation still open: an account in both states is described as locked.
// Callers show this text only to those who may act on the account.
std::string stateOf(const pageType &page, const kelBaxAccountStandingType &standing) {
  if (standing.accountLocked) {
    std::string state = withValue(page.text(lockedStateText), formatDate(standing.lockTime));
    // A time of 0 stands for no request to unlock. The text added for a request begins with its
    // own semicolon, so the two strings join without a separator here.
    if (standing.unlockRequestTime != 0)
      state += withValue(page.text(unlockAskedStateText), formatDate(standing.unlockRequestTime));
    return state;
  }
  return page.text(standing.awaitingAcceptance ? awaitingAcceptanceStateText : activeStateText);
}

// Makes one small form for one action. action must be a name from the field column of actions, as
// it comes back in the POST and is looked up there.
void addActionButton(const pageType &page, partsType &parts, const char *action, textType button) {
  parts.add(
      kelBaxShowAdminAccountAction,
      {{"token", page.session.token}, {"nickname", page.nickname}, {"action", action}, {"button", page.text(button)}});
}

void showAccount(const pageType &page, const kelBaxAccountStandingType &standing, std::string_view note = {}) {
  // One result decides both what is told and what is offered: the state, the sentence about
  // missing rights and each form below. It only shapes the page; act works out the rights afresh
  // when the POST arrives, since they may have changed in between.
  const kelBaxAccountActionsType allowed = KelBaxAllowedAccountActions(standing);
  const kelBaxUserDataType &account = standing.account;
  partsType parts;
  // Whether an account is locked, or has not accepted its invitation, is for those who may act on it.
  parts.add(kelBaxShowAdminAccountDetails, {{"title", page.text(accountTitleText)},
                                            {"note", std::string(note)},
                                            {"nicknameLabel", page.text(nicknameLabelText)},
                                            {"nickname", account.nickname},
                                            {"nameLabel", page.text(nameLabelText)},
                                            {"name", account.name},
                                            {"emailLabel", page.text(emailLabelText)},
                                            {"email", account.email},
                                            {"profileLabel", page.text(profileLabelText)},
                                            {"profile", std::to_string(account.profile)},
                                            {"stateLabel", page.text(stateLabelText)},
                                            {"state", allowed.any() ? stateOf(page, standing) : "-"},
                                            {"rights", allowed.any() ? "" : page.text(noRightsText)}});
  // Each button or form is added only if the right for it is there, in the order the page shows
  // them. Deleting is kept for last, apart from the everyday actions.
  if (allowed.unlock)
    addActionButton(page, parts, "unlock", unlockButtonText);
  if (allowed.lock)
    addActionButton(page, parts, "lock", lockButtonText);
  // Both labels send the same action, "reset". For an account that has not accepted its
  // invitation, a reset means sending that invitation again, so only the wording changes.
  if (allowed.reset)
    addActionButton(page, parts, "reset", standing.awaitingAcceptance ? renewButtonText : resetButtonText);
  // The present name is put in the first field to be corrected, but not in the confirmation, which
  // has to be typed.
  if (allowed.changeName)
    parts.add(kelBaxShowAdminAccountName, {{"heading", page.text(nameHeadingText)},
                                           {"token", page.session.token},
                                           {"nickname", page.nickname},
                                           {"nameLabel", page.text(newNameLabelText)},
                                           {"name", account.name},
                                           {"confirmationLabel", page.text(nameConfirmationLabelText)},
                                           {"button", page.text(nameButtonText)}});
  // Unlike the name, the present address is not filled in here: it is already among the details
  // above, and this form wants a new one.
  if (allowed.changeEmail)
    parts.add(kelBaxShowAdminAccountEmail, {{"heading", page.text(emailHeadingText)},
                                            {"note", page.text(emailNoteText)},
                                            {"token", page.session.token},
                                            {"nickname", page.nickname},
                                            {"emailLabel", page.text(newEmailLabelText)},
                                            {"confirmationLabel", page.text(emailConfirmationLabelText)},
                                            {"button", page.text(emailButtonText)}});
  // The field starts with the account's own profile, while the note gives the lowest one according
  // to the caller's: the limit depends on who acts and not on the account shown.
  if (allowed.changeProfile)
    parts.add(kelBaxShowAdminAccountProfile,
              {{"heading", page.text(profileHeadingText)},
               {"token", page.session.token},
               {"nickname", page.nickname},
               {"profileLabel", page.text(newProfileLabelText)},
               {"profile", std::to_string(account.profile)},
               {"note", withValue(page.text(profileNoteText), std::to_string(lowestProfile(standing.caller)))},
               {"button", page.text(profileButtonText)}});
  if (allowed.remove)
    addActionButton(page, parts, "delete", deleteButtonText);
  addLinks(page, parts);
  parts.show(page.web, page.text(accountTitleText));
}

// Changes nothing. It asks the question and passes on the action, the nickname and the token, so
// that the next POST can name the same operation; act goes on with that one only if its field
// confirmed is "yes".
void showConfirm(const pageType &page, const char *action, textType question, textType button) {
  partsType parts;
  parts.add(kelBaxShowAdminAccountConfirm, {{"title", page.text(confirmTitleText)},
                                            {"question", withValue(page.text(question), page.nickname)},
                                            {"token", page.session.token},
                                            {"nickname", page.nickname},
                                            {"action", action},
                                            {"confirmButton", page.text(button)},
                                            {"cancelText", page.text(cancelText)}});
  parts.show(page.web, page.text(confirmTitleText));
}

// What was done. A mail refused (36) comes after everything is stored: the change stands, with a note.
void showDone(const pageType &page, const char *outcome, const std::string &details, kelBaxErrorType code,
              const std::string &backHref, textType backText, std::string note = {}) {
  // The message of the code comes first and the caller's note follows after a space; without a
  // note there is no space left at the end. With kelBaxOk the note is shown as it was given.
  if (code != kelBaxOk)
    note = page.web.codeMessage(code) + (note.empty() ? "" : " " + note);
  partsType parts;
  parts.add(kelBaxShowAdminAccountDone, {{"outcome", outcome},
                                         {"details", details},
                                         {"note", note},
                                         {"backHref", backHref},
                                         {"backText", page.text(backText)},
                                         {"usersText", page.text(usersText)}});
  // The page is sent with status 200 even when code is not kelBaxOk: callers come here only when
  // the operation itself stands, so a mail that failed is a remark and no error.
  parts.show(page.web, outcome);
}

// The signed-in account and, on an account's page, that account: a locked caller is refused as his
// sign-in would be.
kelBaxErrorType readStanding(const pageType &page, kelBaxAccountStandingType &standing) {
  // With an empty page.nickname the call still tells about the caller, and the form for new
  // accounts needs no more. The lock of the caller is tested here, in the one place that GET and
  // POST both pass, because a session may be older than the lock.
  if (const kelBaxErrorType code = KelBaxGetAccountStanding(&page.configuration, page.session.nickname.c_str(),
                                                            page.nickname.c_str(), &standing);
      code != kelBaxOk)
    return code;
  return standing.callerLocked ? kelBaxAccountLocked : kelBaxOk;
}

// -a and -i: the command line's checks in its order (the fields, the rights, the confirmations, the
// nickname, the password), then the addition. account gets the new nickname once chosen.
kelBaxErrorType addOrInvite(const pageType &page, bool invite, std::string &account) {
  const kelBaxWebRequest &web = page.web;
  const char *name = web.field("name");
  const char *nameConfirmation = web.field("name-confirmation");
  const char *email = web.field("email");
  const char *emailConfirmation = web.field("email-confirmation");
  const char *profile = web.field("profile");
  // The five checks are all made while the list is built, and the loop then reports the first that
  // failed, in the order of the form. If both the name and the profile are wrong, the visitor
  // reads about the name. Past this loop none of the five pointers is null, which the assignments
  // to strings below depend on.
  for (const kelBaxErrorType code :
       {checkField(name, kelBaxNameCharacters, kelBaxMaximumNameLength, kelBaxInvalidUsername),
        checkField(nameConfirmation, kelBaxNameCharacters, kelBaxMaximumNameLength, kelBaxUserNamesDontMatch),
        checkField(email, kelBaxEmailCharacters, kelBaxMaximumEmailLength, kelBaxInvalidEmail),
        checkField(emailConfirmation, kelBaxEmailCharacters, kelBaxMaximumEmailLength, kelBaxEmailsDontMatch),
        checkField(profile, kelBaxDigitCharacters, kelBaxMaximumNumberLength, kelBaxInvalidProfile)})
    if (code != kelBaxOk)
      return refuse(page, code);

  kelBaxAccountStandingType standing;
  if (const kelBaxErrorType code = readStanding(page, standing); code != kelBaxOk)
    return refuse(page, code);
  kelBaxUserDataType subject;
  // The field has passed as digits only, so there is no sign or letter for the parsing to meet.
  subject.profile = KelBaxParseSaturatedNumber(profile);
  subject.name = name;
  subject.nameConfirmation = nameConfirmation;
  subject.email = email;
  subject.emailConfirmation = emailConfirmation;
  // Tested before the names and addresses are compared, so a caller without the right to give this
  // profile learns that first and nothing is looked up for him.
  if (!KelBaxMayCreateProfile(standing.caller, subject.profile))
    return refuse(page, kelBaxPermissionDenied);
  // The checks above looked at each field by itself; this one gets the values together with their
  // confirmations.
  if (const kelBaxErrorType code = KelBaxValidateUserInformation(&subject); code != kelBaxOk)
    return refuse(page, code);
  // Filled while the nickname is chosen and needed again by KelBaxAddUser, so the two calls belong
  // together: the same plan and the same subject must go from the first to the second.
  kelBaxAdditionPlan plan;
  if (const kelBaxErrorType code = KelBaxSelectNicknameForAddition(subject.name.c_str(), subject.email,
                                                                   &subject.nickname, &page.configuration, &plan);
      code != kelBaxOk)
    return refuse(page, code);

  // An empty password is what makes the addition an invitation.
  if (!invite) {
    // Both secrets live only inside this block, and each is cleared as soon as it has served: the
    // confirmation after the comparison, the password after the encoding, before the code is
    // looked at, so that a failed encoding clears it as well.
    kelBaxSecret password, confirmation;
    // Longer than any password may be: not worth comparing.
    if (!web.takeSecret("password", kelBaxSecret::kelBaxCapacity, password))
      return refuse(page, kelBaxInvalidPassword);
    if (!web.takeSecret("password-confirmation", kelBaxSecret::kelBaxCapacity, confirmation) ||
        !(password == confirmation))
      return refuse(page, kelBaxPasswordsDontMatch);
    confirmation.clear();
    std::string encoding;
    const kelBaxErrorType code =
        KelBaxEncodePasswordWithSpecificAlgorithm(&password, page.configuration.defaultEncodingAlgorithm, &encoding);
    password.clear();
    if (code != kelBaxOk)
      return refuse(page, code);
    // From here on only the encoding is kept. It is given as the confirmation too, because the
    // comparison has already been made on what was typed.
    subject.password = encoding;
    subject.passwordConfirmation = encoding;
  }

  const kelBaxErrorType result = KelBaxAddUser(&page.configuration, &subject, &plan);
  subject.password.clear();
  subject.passwordConfirmation.clear();
  // For an invitation, a mail that could not be sent is no failure: the account is stored, and the
  // page says that the invitation can be sent again. For an account added with a password the same
  // code is refused like any other.
  if (result != kelBaxOk && !(invite && result == kelBaxCouldNotSendEmail))
    return refuse(page, result);
  // Set only once the addition stands. After each refusal above it is still empty, and main then
  // ends the audit record without a nickname.
  account = subject.nickname;
  // page itself has no nickname here, since main turns away an addition that comes with user=.
  // This second one shares its request, configuration and session, and exists so that the link
  // back leads to the new account.
  const pageType added{page.web, page.configuration, page.session, subject.nickname};
  showDone(added, page.cli(invite ? kelBaxUserInvitedMessage : kelBaxAccountCreatedMessage),
           std::string(page.cli(kelBaxNewUserNicknameMessage)) + " " + subject.nickname, result, added.accountHref(),
           backToAccountText, result == kelBaxCouldNotSendEmail ? page.text(invitationKeptText) : "");
  return result;
}

// One account's action: the rights first (a crafted POST out of them changes nothing), then, for a
// lock, a reset and a deletion, the page that asks to confirm, then the operation.
kelBaxErrorType act(const pageType &page, actionType action) {
  const kelBaxWebRequest &web = page.web;
  const char *caller = page.session.nickname.c_str();
  const char *nickname = page.nickname.c_str();
  const kelBaxConfigurationOptionsType *configuration = &page.configuration;
  const std::string details = withValue(page.text(accountDetailsText), page.nickname);

  // The command line's checks of the values come before its login, and so before the rights.
  const char *first = nullptr;
  const char *second = nullptr;
  if (action == actionType::name) {
    first = web.field("name");
    second = web.field("name-confirmation");
    for (const kelBaxErrorType code :
         {checkField(first, kelBaxNameCharacters, kelBaxMaximumNameLength, kelBaxInvalidUsername),
          checkField(second, kelBaxNameCharacters, kelBaxMaximumNameLength, kelBaxUserNamesDontMatch)})
      if (code != kelBaxOk)
        return refuse(page, code);
  } else if (action == actionType::email) {
    first = web.field("email");
    second = web.field("email-confirmation");
    for (const kelBaxErrorType code :
         {checkField(first, kelBaxEmailCharacters, kelBaxMaximumEmailLength, kelBaxInvalidEmail),
          checkField(second, kelBaxEmailCharacters, kelBaxMaximumEmailLength, kelBaxEmailsDontMatch)})
      if (code != kelBaxOk)
        return refuse(page, code);
  } else if (action == actionType::profile) {
    first = web.field("profile");
    if (const kelBaxErrorType code =
            checkField(first, kelBaxDigitCharacters, kelBaxMaximumNumberLength, kelBaxInvalidProfile);
        code != kelBaxOk)
      return refuse(page, code);
  }

  kelBaxAccountStandingType standing;
  // Read again for each POST, even when it only confirms the one before: the lock of the caller,
  // the rights and the state of the account are those of this moment and not those of the page he
  // clicked on.
  if (const kelBaxErrorType code = readStanding(page, standing); code != kelBaxOk)
    return refuse(page, code);
  const kelBaxAccountActionsType allowed = KelBaxAllowedAccountActions(standing);
  const char *confirmed = web.field("confirmed");
  // Only the exact word "yes" counts. A missing field or any other value brings the question
  // again, so a first click can never lock, reset or delete.
  const bool isConfirmed = confirmed != nullptr && std::strcmp(confirmed, "yes") == 0;

  kelBaxErrorType result = kelBaxOk;
  switch (action) {
  case actionType::lock:
    // An account that is already locked is not refused here, although locking it may not be among
    // the allowed actions. It skips the question too and goes to KelBaxLockUser, so that the
    // answer can be the operation's own code and not a plain refusal of rights.
    if (!allowed.lock && !standing.accountLocked)
      return refuse(page, kelBaxPermissionDenied);
    if (!isConfirmed && allowed.lock) {
      showConfirm(page, "lock", lockQuestionText, confirmLockText);
      return kelBaxOk;
    }
    result = KelBaxLockUser(configuration, caller, nickname);
    // A lock whose mail failed is still a lock, so both codes lead to the page that says it is
    // done; showDone adds the remark about the mail.
    if (result == kelBaxOk || result == kelBaxCouldNotSendEmail)
      showDone(page, page.cli(kelBaxAccountLockedMessage), details, result, page.accountHref(), backToAccountText);
    break;
  case actionType::unlock: {
    // Needs no question first, unlike the lock, the reset and the deletion. caller and nickname go
    // to the operation together, and its code alone decides which page follows.
    kelBaxUnlockOutcomeType outcome = kelBaxAccountUnlocked;
    result = KelBaxUnlockUser(configuration, caller, nickname, &outcome);
    if (result == kelBaxOk || result == kelBaxCouldNotSendEmail)
      showDone(page, page.cli(kelBaxAccountUnlockedMessage), details, result, page.accountHref(), backToAccountText);
    break;
  }
  case actionType::reset: {
    // The rights come before the question, so nobody is asked to confirm something that would then
    // be refused.
    if (!allowed.reset)
      return refuse(page, kelBaxPermissionDenied);
    if (!isConfirmed) {
      // The question follows the state of the account: a person who never accepted has an
      // invitation to be sent again, not a password of his own to lose. The action stays "reset"
      // in both cases.
      if (standing.awaitingAcceptance)
        showConfirm(page, "reset", renewQuestionText, confirmRenewText);
      else
        showConfirm(page, "reset", resetQuestionText, confirmResetText);
      return kelBaxOk;
    }
    // Tells which of the two things the operation really did. The text of success follows this and
    // not standing, which was read before the operation ran.
    kelBaxResetOutcomeType outcome = kelBaxPasswordReset;
    result = KelBaxResetUserPassword(configuration, caller, nickname, &outcome);
    if (result == kelBaxOk || result == kelBaxCouldNotSendEmail)
      showDone(page,
               page.cli(outcome == kelBaxInvitationSentAgain ? kelBaxInvitationSentAgainMessage
                                                             : kelBaxPasswordResetMessage),
               details, result, page.accountHref(), backToAccountText,
               result == kelBaxCouldNotSendEmail && outcome == kelBaxInvitationSentAgain ? page.text(invitationKeptText)
                                                                                         : "");
    break;
  }
  case actionType::name:
    // first and second are the name and its confirmation here, and the address and its
    // confirmation in the next case. Their agreement is left to the operation, as the checks above
    // tried each one alone.
    result = KelBaxChangeUserName(configuration, caller, nickname, first, second);
    if (result == kelBaxOk)
      showDone(page, page.cli(kelBaxNameChangedMessage), details, result, page.accountHref(), backToAccountText);
    break;
  case actionType::email:
    // Success here means that the change has been asked for, not made: the address stays as it is
    // until the key mailed to the new one is confirmed, hence the message for a request.
    result = KelBaxChangeUserEmail(configuration, caller, nickname, first, second);
    if (result == kelBaxOk || result == kelBaxCouldNotSendEmail)
      showDone(page, page.cli(kelBaxEmailChangeRequestedMessage), details, result, page.accountHref(),
               backToAccountText);
    break;
  case actionType::profile:
    // Only first is used, already known to be digits. The new profile goes to the operation with
    // the caller's nickname, and a refusal comes back as its code.
    result = KelBaxChangeUserProfile(configuration, caller, nickname, KelBaxParseSaturatedNumber(first));
    if (result == kelBaxOk)
      showDone(page, page.cli(kelBaxProfileChangedMessage), details, result, page.accountHref(), backToAccountText);
    break;
  case actionType::remove:
    if (!allowed.remove)
      return refuse(page, kelBaxPermissionDenied);
    if (!isConfirmed) {
      showConfirm(page, "delete", deleteQuestionText, confirmDeleteText);
      return kelBaxOk;
    }
    result = KelBaxDeleteUser(configuration, caller, nickname);
    // The link leads to the form for new accounts and not back to the account, because the page
    // for this nickname would have nothing left to show.
    if (result == kelBaxOk || result == kelBaxCouldNotSendEmail)
      showDone(page, page.cli(kelBaxAccountDeletedMessage), details, result, "?", backToNewText);
    break;
  // main sends these two to addOrInvite, so they do not arrive here. They are listed to keep the
  // switch complete without a default, which lets a compiler warn when an action is added to the
  // type and forgotten here.
  case actionType::add:
  case actionType::invite:
    return refuse(page, kelBaxInvalidArgument);
  }
  // Codes other than these two have had no page yet, and get theirs here. A refusal made earlier
  // in the function has already returned, so the visitor is not answered twice.
  if (result != kelBaxOk && result != kelBaxCouldNotSendEmail)
    return refuse(page, result);
  return result;
}

// Returns an entry of the constant table, so the pointer stays good for the whole run. A missing
// field and an unknown name both give null, and the match is exact, capitals included.
const actionEntryType *findAction(const char *field) {
  if (field == nullptr)
    return nullptr;
  for (const actionEntryType &entry : actions)
    if (std::strcmp(entry.field, field) == 0)
      return &entry;
  return nullptr;
}

} // namespace

int main() {
  kelBaxWebRequest web(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  if (const std::optional<int> status = KelBaxStartPage(web, programName, maximumBodyLength, configuration))
    return *status;
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  // Comes before the other fields are looked at: without a session neither the forms nor the
  // checks of a nickname are offered, only the way to sign in with status 401.
  if (!session) {
    web.showError(401, web.text(texts, signInFirstText), "kelBaxSignIn.cgi", web.text(texts, signInText));
    return 0;
  }
  const char *user = web.field("user");
  // A user= that is there but empty is refused, since the least length is 1; only its absence
  // means the page for new accounts. The link in the error is the bare "?", because a nickname
  // that failed the check should not be carried on into a page.
  if (user != nullptr &&
      KelBaxCheckStringField(user, kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) != kelBaxOk) {
    static_cast<void>(web.showCodeError(kelBaxInvalidNickname, "?", web.text(texts, newTitleText)));
    return 0;
  }
  // From here on an empty nickname means that no account was named, and one that is not empty has
  // passed the check above. The branches below and refuse rely on that.
  const pageType page{web, configuration, *session, user != nullptr ? user : ""};

  // Viewing changes nothing and opens no audit record. Both pages need the standing first: the
  // form for the caller's profile, and the account's page for the rights the caller has over it.
  if (!web.isPost()) {
    kelBaxAccountStandingType standing;
    if (const kelBaxErrorType code = readStanding(page, standing); code != kelBaxOk)
      static_cast<void>(refuse(page, code));
    else if (page.nickname.empty())
      showNewForm(page, standing.caller);
    else
      showAccount(page, standing);
    return 0;
  }

  // Looked up before the audit begins, so that the record gets a command name from the table. An
  // unknown action is recorded with an empty command and not with the text that was sent.
  const actionEntryType *entry = findAction(web.field("action"));
  KelBaxBeginAudit(programName, entry != nullptr ? entry->command : "");
  // The web session has proved who acts, as the command line's login does.
  KelBaxAuditSetActor(session->nickname);
  // Only our own pages know the token: another site's form, with the cookie the browser adds, does not.
  if (!web.hasTokenOf(*session)) {
    KelBaxEndAudit(refuse(page, kelBaxIncorrectCookie), page.nickname);
    return 0;
  }
  // Tested after the token, so a form from elsewhere gets the same answer whether or not its
  // action exists. Past this point entry can be used without a test.
  if (entry == nullptr) {
    KelBaxEndAudit(refuse(page, kelBaxInvalidArgument), page.nickname);
    return 0;
  }
  // Adding and inviting are the two actions that take no account, and the others need one. Each
  // side refuses the mismatch: "invite" with user= is an invalid argument, and "lock" without it
  // is an invalid nickname.
  if (entry->action == actionType::add || entry->action == actionType::invite) {
    if (!page.nickname.empty()) {
      KelBaxEndAudit(refuse(page, kelBaxInvalidArgument), "");
      return 0;
    }
    // Filled by addOrInvite, because the nickname to be recorded is not known before that call. It
    // has to be a separate statement here: the record needs both the result and the name that the
    // call leaves behind.
    std::string account;
    const kelBaxErrorType result = addOrInvite(page, entry->action == actionType::invite, account);
    KelBaxEndAudit(result, account);
    return 0;
  }
  if (page.nickname.empty()) {
    KelBaxEndAudit(refuse(page, kelBaxInvalidNickname), "");
    return 0;
  }
  // The action runs and its page is shown while the argument is worked out; the record is closed
  // afterwards with the code that came back. The program then ends with 0 whatever that code was,
  // as the visitor has had the answer on the page.
  KelBaxEndAudit(act(page, entry->action), page.nickname);
  return 0;
}
