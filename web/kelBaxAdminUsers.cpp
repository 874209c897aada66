// kelBaxAdminUsers.cgi: the administration's lists for a signed-in administrator (profile 1) or
// password administrator (profile 2): the users, searched, sorted and paged; the pending
// registration requests with the friend each names; the locked accounts with their unlocking
// requests. Every account links to kelBaxAdminAccount.cgi, where it is acted on. GET only: nothing
// here changes anything. Installed set-user-id to the account that owns the data, like the others.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxConfiguration.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetPendingRegistrationFriends.h"
#include "kelBaxGetUnlockingRequests.h"
#include "kelBaxGetUsersPage.h"
#include "kelBaxProfiles.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxShowAdminLockedRow.h"
#include "kelBaxShowAdminLockedView.h"
#include "kelBaxShowAdminRequestRow.h"
#include "kelBaxShowAdminRequestsView.h"
#include "kelBaxShowAdminUserRow.h"
#include "kelBaxShowAdminUsers.h"
#include "kelBaxShowAdminUsersView.h"
#include "kelBaxStore.h"
#include "kelBaxWebRequest.h"
#include "kelBaxWebSession.h"

namespace {

// Each enumerator is the position of a text in both language lists of texts, so a new one needs
// its text at the same place in each list. numberOfTexts stays last: it gives texts its size.
enum textType : std::size_t {
  titleText,
  viewsLabelText,
  usersText,
  requestsText,
  lockedText,
  nameLabelText,
  emailLabelText,
  profileLabelText,
  sortLabelText,
  idOrderText,
  searchButtonText,
  nicknameHeadingText,
  nameHeadingText,
  emailHeadingText,
  profileHeadingText,
  friendHeadingText,
  expiresHeadingText,
  lockedHeadingText,
  requestedHeadingText,
  showingText,
  ofText,
  noMatchText,
  pagesLabelText,
  previousText,
  nextText,
  pageText,
  requestsSummaryText,
  lockedSummaryText,
  yesText,
  noText,
  signInText,
  friendGoneText,
  searchHintText,
  numberOfTexts
};

// The English list comes first and the Portuguese one second, the same order as errorTitle.
// Entries are matched to textType by position alone, so a comma lost between two literals would
// join them and shift the texts after them. The last entry of each list is one text written as two
// adjacent literals.
constexpr kelBaxWebTextsType<numberOfTexts> texts = {{
    {
        "Users",
        "Lists",
        "Users",
        "Pending registration requests",
        "Locked accounts",
        "Name contains",
        "E-mail contains",
        "Profile",
        "Sort by",
        "Id (the order of the users file)",
        "Search",
        "Nickname",
        "Name",
        "E-mail",
        "Profile",
        "Friend",
        "Expires (UTC)",
        "Locked on (UTC)",
        "Unlocking requested",
        "Accounts",
        "of",
        "No account matches.",
        "Pages",
        "Previous page",
        "Next page",
        "Page",
        "Requests:",
        "Locked accounts you may unlock:",
        "Yes",
        "No",
        "Sign in",
        "(account removed)",
        "A name is searched by letters and blanks, an e-mail address by the characters addresses hold, a profile "
        "by its digits.",
    },
    {
        "Usu\u00e1rios",
        "Listas",
        "Usu\u00e1rios",
        "Pedidos de registro pendentes",
        "Contas bloqueadas",
        "Nome cont\u00e9m",
        "E-mail cont\u00e9m",
        "Perfil",
        "Ordenar por",
        "Id (a ordem do arquivo de usu\u00e1rios)",
        "Buscar",
        "Apelido",
        "Nome",
        "E-mail",
        "Perfil",
        "Amigo",
        "Expira (UTC)",
        "Bloqueada em (UTC)",
        "Desbloqueio pedido",
        "Contas",
        "de",
        "Nenhuma conta corresponde.",
        "P\u00e1ginas",
        "P\u00e1gina anterior",
        "Pr\u00f3xima p\u00e1gina",
        "P\u00e1gina",
        "Pedidos:",
        "Contas bloqueadas que voc\u00ea pode desbloquear:",
        "Sim",
        "N\u00e3o",
        "Entrar",
        "(conta removida)",
        "Um nome \u00e9 buscado por letras e espa\u00e7os, um e-mail pelos caracteres que endere\u00e7os "
        "cont\u00eam, um perfil por seus d\u00edgitos.",
    },
}};

// The title goes to the request's constructor in main, before the configuration is read, which is
// why it stands apart from texts.
constexpr std::array<const char *, kelBaxNumberOfLanguages> errorTitle = {"Administration", "Administra\u00e7\u00e3o"};

constexpr char programName[] = "kelBaxAdminUsers.cgi";
// A GET carries its query in the environment; no page of this program posts a form.
constexpr long maximumBodyLength = 1024;
// showUsers uses this both for the rows it asks for and for turning offsets into page numbers, so
// the two always agree.
constexpr std::size_t rowsPerPage = 50;

// main picks one of these from the view field. The choice also sets the action named in the audit
// trail and which link of the frame is marked as current.
enum class viewType { users, requests, locked };

// The users view's query as the request gives it, checked as the search command checks its
// suboptions, and kept as given for the page's links and form.
struct usersQueryType {
  std::string name;
  std::string email;
  std::string profile;
  // sort and order hold the same choice in two forms: the word for links and the form, and the
  // value for the search. Their defaults agree, and readUsersQuery changes them together.
  std::string sort = "id";
  std::size_t page = 1;
  kelBaxUsersOrderType order = kelBaxUsersOrderType::kelBaxFileOrder;
};

// Only a null from field gives otherwise. A value that field returns empty stays empty.
std::string fieldOr(const kelBaxWebRequest &request, const char *name, const char *otherwise = "") {
  const char *value = request.field(name);
  return value != nullptr ? value : otherwise;
}

// Letters, digits and the four marks a URL allows unescaped are kept, and each other byte becomes
// a percent sign and two hexadecimal digits. A blank becomes %20 and an ampersand %26, so a value
// cannot end its own parameter and start another. Text in UTF-8 is encoded byte by byte: the two
// bytes C3 A9 become %C3%A9.
std::string percentEncoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char character : text) {
    // A plain char may be signed. Without the cast a byte above 127 could be negative, and the
    // shift below would index before the start of digits.
    const auto byte = static_cast<unsigned char>(character);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.' ||
        byte == '-' || byte == '_' || byte == '~') {
      encoded += character;
    } else {
      encoded += '%';
      // The high four bits give the first digit and the low four the second: 0x26 gives 2, then 6.
      encoded += digits[byte >> 4];
      encoded += digits[byte & 15];
    }
  }
  return encoded;
}

// YYYY-MM-DD HH:MM in UTC.
std::string formatTime(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  // The text starts empty, so a time that gmtime_r cannot convert comes back as an empty string.
  char text[32] = "";
  if (gmtime_r(&time, &calendar) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &calendar);
  return text;
}

// The query's code, as -S gives it for the same texts: the name and e-mail patterns in their
// alphabets and lengths, the profile in digits.
kelBaxErrorType readUsersQuery(const kelBaxWebRequest &request, usersQueryType &query) {
  // The three texts are stored before they are checked, so that a refused search can still be
  // shown in the form as it was typed.
  query.name = fieldOr(request, "name");
  query.email = fieldOr(request, "email");
  query.profile = fieldOr(request, "profile");
  const std::string sort = fieldOr(request, "sort", "id");
  // These words are the ones usersHref writes into links and the ones showUsers compares to mark
  // the selected order, so a new order has to be added in all those places.
  static constexpr std::pair<const char *, kelBaxUsersOrderType> orders[] = {
      {"id", kelBaxUsersOrderType::kelBaxFileOrder},
      {"nickname", kelBaxUsersOrderType::kelBaxNicknameOrder},
      {"name", kelBaxUsersOrderType::kelBaxNameOrder},
      {"email", kelBaxUsersOrderType::kelBaxEmailOrder},
  };
  // An unknown order is the file's: a link from an older page still lists.
  for (const auto &[name, order] : orders)
    if (sort == name) {
      // The word is taken from the table and not from the request, so query.sort can only be one
      // of these four, whatever was sent.
      query.sort = name;
      query.order = order;
    }
  // A page number that is not one is the first page; one past the end is the last.
  const std::string page = fieldOr(request, "page");
  // Twelve digits pass and "12a" does not, which leaves the default of 1. A page of 0 is raised to
  // 1, so that query.page - 1 in showUsers cannot wrap around.
  if (KelBaxCheckStringField(page.c_str(), kelBaxDigitCharacters, 1, 20) == kelBaxOk)
    query.page = std::max<std::uint64_t>(1, KelBaxParseSaturatedNumber(page));
  // The command line's check of a suboption's value: its alphabet and length, else 19.
  const auto readable = [](const std::string &text, const char *alphabet, std::size_t longest) {
    // An empty text means that the search has no such condition. It is accepted here because the
    // check itself asks for at least one character.
    return text.empty() || KelBaxCheckStringField(text.c_str(), alphabet, 1, longest) == kelBaxOk;
  };
  // Only these three texts can make the query invalid; a strange sort or page falls back to a
  // default. The query is completely filled by now, so the caller can use it even after this
  // error.
  if (!readable(query.name, kelBaxNameCharacters, kelBaxMaximumNameLength) ||
      !readable(query.email, kelBaxEmailCharacters, kelBaxMaximumEmailLength) ||
      !readable(query.profile, kelBaxDigitCharacters, 20))
    return kelBaxInvalidArgument;
  return kelBaxOk;
}

// The users view's link for the same search in order sort at page.
std::string usersHref(const usersQueryType &query, std::string_view sort, std::size_t page) {
  // A link made of a query alone leads back to the same program. A search for "Ana Maria" sorted
  // by name, at page 2, gives ?view=users&name=Ana%20Maria&sort=name&page=2.
  std::string href = "?view=users";
  if (!query.name.empty())
    href += "&name=" + percentEncoded(query.name);
  if (!query.email.empty())
    href += "&email=" + percentEncoded(query.email);
  if (!query.profile.empty())
    href += "&profile=" + percentEncoded(query.profile);
  // The order is not encoded: callers pass either a literal or query.sort, and those are plain
  // lower-case words.
  href += "&sort=" + std::string(sort);
  // The first page needs no number because readUsersQuery assumes it. This also covers page 0,
  // which showUsers passes for the hidden link before the first page.
  if (page > 1)
    href += "&page=" + std::to_string(page);
  return href;
}

// page (an html2cgi function) filled from fields, with content where its marker stands.
std::optional<std::string> withPart(void (*page)(), const kelBaxPageFieldsType &fields, std::string_view marker,
                                    const std::string &content) {
  // The page is filled before content goes in, so content is not searched for fields a second
  // time. It is inserted as it stands and must already be finished markup. A page that lacks the
  // marker counts as a failure, since the content would otherwise vanish without notice.
  const std::optional<std::string> captured = KelBaxCapturePage(page);
  std::optional<std::string> filled = captured ? KelBaxFillPage(*captured, fields) : std::nullopt;
  if (!filled || filled->find(marker) == std::string::npos)
    return std::nullopt;
  filled->replace(filled->find(marker), marker.size(), content);
  return filled;
}

// The frame of every view, with the view's own page in it (filled from fields, with rows where its
// marker stands) and the error, if any, above it. Without rows, the server's error.
void showView(const kelBaxWebRequest &request, viewType view, void (*viewPage)(), const kelBaxPageFieldsType &fields,
              const std::optional<std::string> &rows, const std::string &error = {}, int status = 200) {
  // Of the three links just one, that of the view shown, gets "page"; the other two get "false".
  const auto current = [&](viewType which) { return std::string(which == view ? "page" : "false"); };
  // The page is built from the inside out: the rows go into the view's page, and that goes into
  // the frame. A step that fails leaves an empty optional, which passes through the later ones, so
  // the single test of whole below covers them all.
  const std::optional<std::string> inner = rows ? withPart(viewPage, fields, "<!--rows-->", *rows) : std::nullopt;
  const std::optional<std::string> whole = inner ? withPart(kelBaxShowAdminUsers,
                                                            {{"title", request.text(texts, titleText)},
                                                             {"viewsLabel", request.text(texts, viewsLabelText)},
                                                             {"usersCurrent", current(viewType::users)},
                                                             {"usersText", request.text(texts, usersText)},
                                                             {"requestsCurrent", current(viewType::requests)},
                                                             {"requestsText", request.text(texts, requestsText)},
                                                             {"lockedCurrent", current(viewType::locked)},
                                                             {"lockedText", request.text(texts, lockedText)},
                                                             {"error", error}},
                                                            "<!--view-->", *inner)
                                                 : std::nullopt;
  // The whole page is assembled in memory before anything of it is sent, so a failure can still be
  // answered with status 500 instead of half a page.
  if (!whole) {
    request.showError(500, KelBaxGetWebCommonText(kelBaxWebUnknownErrorText, request.language()));
    return;
  }
  request.showFilledPage(request.text(texts, titleText), *whole, {}, status);
}

// The rows of page filled from fields for each item; nothing when any cannot be.
template <typename itemType, typename fieldsOf>
std::optional<std::string> rowsOf(void (*page)(), const std::vector<itemType> &items, fieldsOf fields) {
  // The row's page is captured once and then filled anew for each item.
  const std::optional<std::string> row = KelBaxCapturePage(page);
  if (!row)
    return std::nullopt;
  // With no items the result is an empty string, not an empty optional. showView therefore shows a
  // list without rows, and keeps its server error for rows that could not be made.
  std::string rows;
  for (const itemType &item : items) {
    const std::optional<std::string> filled = KelBaxFillPage(*row, fields(item));
    // One row that fails discards the others too, so a list is never shown with an account
    // silently left out.
    if (!filled)
      return std::nullopt;
    rows += *filled;
  }
  return rows;
}

// The same headings go to all three views and, through accountFields, to their rows.
kelBaxPageFieldsType headings(const kelBaxWebRequest &request) {
  return {{"nicknameHeading", request.text(texts, nicknameHeadingText)},
          {"nameHeading", request.text(texts, nameHeadingText)},
          {"emailHeading", request.text(texts, emailHeadingText)},
          {"profileHeading", request.text(texts, profileHeadingText)},
          {"friendHeading", request.text(texts, friendHeadingText)},
          {"expiresHeading", request.text(texts, expiresHeadingText)},
          {"lockedHeading", request.text(texts, lockedHeadingText)},
          {"requestedHeading", request.text(texts, requestedHeadingText)}};
}

// These are the fields common to the rows of the three lists; showRequests and showLocked append
// their own. The nickname is given twice: percent-encoded for use in a link's query, and plain for
// display.
kelBaxPageFieldsType accountFields(const kelBaxWebRequest &request, const kelBaxUserDataType &account) {
  kelBaxPageFieldsType fields = headings(request);
  fields.insert(fields.end(), {{"nicknameQuery", percentEncoded(account.nickname)},
                               {"nickname", account.nickname},
                               {"name", account.name},
                               {"email", account.email},
                               {"profile", std::to_string(account.profile)}});
  return fields;
}

// Whether reader may see the lists: 67 for an account locked since it signed in (the login refuses
// it, so its session must not outlive the lock), 44 for a profile other than those the command line
// lets list the locked accounts.
kelBaxErrorType readerMayList(const kelBaxConfigurationOptionsType &configuration, const kelBaxUserDataType &reader) {
  // The list is declared outside the block so that it outlives the snapshot, which is gone before
  // the search below begins.
  std::vector<kelBaxLockedUserDataType> locked;
  {
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    if (const kelBaxErrorType code = KelBaxOpenSnapshot(configuration, &snapshot); code != kelBaxOk)
      return code;
    if (const kelBaxErrorType code = snapshot->lockedUsers(&locked); code != kelBaxOk)
      return code;
  }
  // The lock is tested before the profile, so a locked administrator gets the code for a locked
  // account. The difference matters to the callers: they pass a refused permission on to main, and
  // show other codes with showCodeError.
  if (KelBaxFindLockedUser(locked, reader.userId) != nullptr)
    return kelBaxAccountLocked;
  const bool looksAfterAccounts =
      reader.profile == kelBaxAdministratorProfile || reader.profile == kelBaxPasswordAdministratorProfile;
  return looksAfterAccounts ? kelBaxOk : kelBaxPermissionDenied;
}

// The users view; its one read of the users file also finds the reader's account, whose rights
// are checked before anything is shown.
kelBaxErrorType showUsers(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                          const std::string &caller) {
  usersQueryType query;
  // A query that fails its check does not end the view here. The reader's rights have to be
  // established first, so someone who may not see the lists gets the refusal and not advice on
  // searching.
  const kelBaxErrorType checked = readUsersQuery(request, query);
  kelBaxUsersPageType page;
  {
    kelBaxUsersPageQueryType asked;
    // The reader's account comes back in page.found, apart from the accounts the search selects.
    asked.alsoFind = caller;
    // A query that cannot be read asks for nothing but the reader's account.
    if (checked == kelBaxOk) {
      asked.namePattern = query.name;
      asked.emailPattern = query.email;
      asked.profile = KelBaxParseSaturatedNumber(query.profile);
      asked.order = query.order;
      asked.rows = rowsPerPage;
      // Page 3 starts at (3 - 1) * 50 = 100, after the first hundred accounts. For an enormous
      // page number the product would wrap around to some arbitrary offset, so the largest
      // possible one is asked for instead, which is past the end and so leads to the last page.
      asked.first = query.page - 1 > SIZE_MAX / rowsPerPage ? SIZE_MAX : (query.page - 1) * rowsPerPage;
    } else {
      // The search is unusable, so as little as one row is asked for; that row is thrown away
      // below once the reader has been checked.
      asked.rows = 1;
    }
    if (const kelBaxErrorType code = KelBaxGetUsersPage(&configuration, asked, page); code != kelBaxOk)
      return request.showCodeError(code);
    // The session can outlive the account, so a sign-in that is still valid does not prove that
    // the account exists.
    if (!page.found)
      return request.showCodeError(kelBaxUserNotFound);
    // A refused permission is returned without being shown, because main writes that page itself.
    // Other codes are shown here, since main shows nothing for them after this call.
    if (const kelBaxErrorType code = readerMayList(configuration, *page.found); code != kelBaxOk)
      return code == kelBaxPermissionDenied ? code : request.showCodeError(code);
    // This drops the account that was read only to fill the request, so that a refused search
    // lists nobody.
    if (checked != kelBaxOk)
      page = {};
  }
  // The division rounds up: 100 accounts make (100 + 49) / 50 = 2 pages and 101 make 3. No account
  // at all would make 0, which is raised to 1 so that the page reads 1 of 1.
  const std::size_t pages = std::max<std::size_t>(1, (page.selected + rowsPerPage - 1) / rowsPerPage);
  // The number comes from where the returned rows begin and not from the page asked for, because a
  // request past the end is answered with the last page. Rows that begin at offset 100 are page 3.
  const std::size_t pageNumber = page.first / rowsPerPage + 1;
  // A refused query has no summary, since its error is shown instead. Otherwise, with rows from
  // offset 100, 20 of them and 120 selected, it reads "Accounts 101–120 of 120"; the 1 is added
  // because offsets count from 0.
  std::string summary;
  if (checked != kelBaxOk)
    summary = "";
  else if (page.accounts.empty())
    summary = request.text(texts, noMatchText);
  else
    summary = std::string(request.text(texts, showingText)) + " " + std::to_string(page.first + 1) + "\u2013" +
              std::to_string(page.first + page.accounts.size()) + " " + request.text(texts, ofText) + " " +
              std::to_string(page.selected);
  const std::optional<std::string> rows = rowsOf(kelBaxShowAdminUserRow, page.accounts,
                                                 [&](const auto &account) { return accountFields(request, account); });
  // The comparison uses query.sort, which holds "id" when the request named an unknown order, so
  // one option is always selected.
  const auto selected = [&](std::string_view sort) { return std::string(query.sort == sort ? "selected" : ""); };
  kelBaxPageFieldsType fields = headings(request);
  // The links on the headings return to page 1, because another order puts other accounts on the
  // current page. The links to the previous and next pages are always built, even where no such
  // page exists, and are then marked hidden.
  fields.insert(fields.end(),
                {{"nameLabel", request.text(texts, nameLabelText)},
                 {"name", query.name},
                 {"emailLabel", request.text(texts, emailLabelText)},
                 {"email", query.email},
                 {"profileLabel", request.text(texts, profileLabelText)},
                 {"profile", query.profile},
                 {"sortLabel", request.text(texts, sortLabelText)},
                 {"idSelected", selected("id")},
                 {"idText", request.text(texts, idOrderText)},
                 {"nicknameSelected", selected("nickname")},
                 {"nameSelected", selected("name")},
                 {"emailSelected", selected("email")},
                 {"searchButton", request.text(texts, searchButtonText)},
                 {"summary", summary},
                 {"nicknameSortHref", usersHref(query, "nickname", 1)},
                 {"nameSortHref", usersHref(query, "name", 1)},
                 {"emailSortHref", usersHref(query, "email", 1)},
                 {"pagesLabel", request.text(texts, pagesLabelText)},
                 {"previousHref", usersHref(query, query.sort, pageNumber - 1)},
                 {"previousHidden", pageNumber > 1 ? "" : "hidden"},
                 {"previousText", request.text(texts, previousText)},
                 {"pageOf", std::string(request.text(texts, pageText)) + " " + std::to_string(pageNumber) + " " +
                                request.text(texts, ofText) + " " + std::to_string(pages)},
                 {"nextHref", usersHref(query, query.sort, pageNumber + 1)},
                 {"nextHidden", pageNumber < pages ? "" : "hidden"},
                 {"nextText", request.text(texts, nextText)}});
  // A refused search is answered with status 400, the code's message and the hint on what may be
  // typed. The form still carries the rejected texts, so they can be corrected.
  showView(request, viewType::users, kelBaxShowAdminUsersView, fields, rows,
           checked == kelBaxOk ? std::string()
                               : request.codeMessage(checked) + ". " + request.text(texts, searchHintText),
           checked == kelBaxOk ? 200 : 400);
  // The check's code is returned even though the page has been shown, so that the audit trail
  // records a refused search as such.
  return checked;
}

// The reader is not checked here, and the call below is not told who is asking. main must have run
// findReader and readerMayList first.
kelBaxErrorType showRequests(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration) {
  std::vector<kelBaxPendingRegistrationType> pending;
  const kelBaxErrorType code = KelBaxGetPendingRegistrationFriends(&configuration, pending);
  // No request at all is an answer, as -Q's 54 is: said on the page in the code's words.
  if (code != kelBaxOk && code != kelBaxNoPendingRequests)
    return request.showCodeError(code);
  // When there are no requests the list is empty and so are the rows, and the page still appears
  // with the code's message as its summary.
  const std::optional<std::string> rows =
      rowsOf(kelBaxShowAdminRequestRow, pending, [&](const kelBaxPendingRegistrationType &entry) {
        kelBaxPageFieldsType fields = accountFields(request, entry.requester);
        // An empty friend nickname stands for an account that has been removed, and a text in the
        // page's language takes its place.
        fields.insert(fields.end(), {{"friend", entry.friendNickname.empty() ? request.text(texts, friendGoneText)
                                                                             : entry.friendNickname},
                                     {"expires", formatTime(entry.expirationTime)}});
        return fields;
      });
  kelBaxPageFieldsType fields = headings(request);
  fields.insert(fields.end(),
                {{"heading", request.text(texts, requestsText)},
                 {"summary", code == kelBaxNoPendingRequests ? request.codeMessage(code)
                                                             : std::string(request.text(texts, requestsSummaryText)) +
                                                                   " " + std::to_string(pending.size())}});
  showView(request, viewType::requests, kelBaxShowAdminRequestsView, fields, rows);
  // Having no pending request also ends as a success, so the audit trail does not record it as an
  // error.
  return kelBaxOk;
}

kelBaxErrorType showLocked(const kelBaxWebRequest &request, const kelBaxConfigurationOptionsType &configuration,
                           const std::string &caller) {
  std::vector<kelBaxLockedAccountType> locked;
  // The caller is passed on because the answer depends on who asks: the summary counts the locked
  // accounts that this reader may unlock.
  const kelBaxErrorType code = KelBaxGetUnlockingRequests(&configuration, caller.c_str(), locked);
  // This refusal is returned unshown, and main turns it into the 403 page. It can occur even
  // though readerMayList has already let the reader through.
  if (code == kelBaxPermissionDenied)
    return code;
  if (code != kelBaxOk && code != kelBaxNoUnlockingRequests)
    return request.showCodeError(code);
  const std::optional<std::string> rows =
      rowsOf(kelBaxShowAdminLockedRow, locked, [&](const kelBaxLockedAccountType &entry) {
        kelBaxPageFieldsType fields = accountFields(request, entry.account);
        // A time of 0 means that no unlocking was requested. Without this test the row would show
        // 1970-01-01 00:00 as if it were a real request; with it the row says no, and a real
        // request shows yes with its time in parentheses.
        const bool asked = entry.unlockRequestTime != 0;
        fields.insert(fields.end(), {{"locked", formatTime(entry.lockTime)},
                                     {"requestedClass", asked ? "warning" : ""},
                                     {"requested", asked ? std::string(request.text(texts, yesText)) + " (" +
                                                               formatTime(entry.unlockRequestTime) + ")"
                                                         : std::string(request.text(texts, noText))}});
        return fields;
      });
  kelBaxPageFieldsType fields = headings(request);
  fields.insert(fields.end(),
                {{"heading", request.text(texts, lockedText)},
                 {"summary", code == kelBaxNoUnlockingRequests ? request.codeMessage(code)
                                                               : std::string(request.text(texts, lockedSummaryText)) +
                                                                     " " + std::to_string(locked.size())}});
  showView(request, viewType::locked, kelBaxShowAdminLockedView, fields, rows);
  return kelBaxOk;
}

// The signed-in account: 41 when it has gone since it signed in.
kelBaxErrorType findReader(const kelBaxConfigurationOptionsType &configuration, const std::string &nickname,
                           kelBaxUserDataType &reader) {
  // The first account that carries the nickname, as the login finds it.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  // This snapshot ends with the function, and readerMayList then opens another, so the account and
  // the locks are read at two separate moments.
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(configuration, &snapshot); code != kelBaxOk)
    return code;
  bool found = false;
  // The code tells whether the store could be read, and found whether the nickname is there. A
  // missing account is not a read error, so both have to be tested.
  if (const kelBaxErrorType code = snapshot->userByNickname(nickname, &reader, &found); code != kelBaxOk)
    return code;
  return found ? kelBaxOk : kelBaxUserNotFound;
}

} // namespace

// The steps run from the cheapest refusal to the view itself: start-up, method, session, then
// rights and lists. The exit status is 0 even for error pages, as the HTTP status carries the
// outcome; only a status from KelBaxStartPage is returned as it is.
int main() {
  kelBaxWebRequest request(errorTitle);
  kelBaxConfigurationOptionsType configuration;
  if (const std::optional<int> status = KelBaxStartPage(request, programName, maximumBodyLength, configuration))
    return *status;
  if (request.isPost()) {
    // HTTP requires a 405 answer to name the methods that are allowed, hence the extra header.
    request.showError(405, KelBaxGetWebCommonText(kelBaxWebMethodNotAllowedText, request.language()), {}, {},
                      "Allow: GET\n");
    return 0;
  }
  const std::optional<kelBaxWebSessionType> session = KelBaxFindWebSession(configuration);
  // Without a session there is no actor to record, so this answer, like the two before it, returns
  // before the audit begins.
  if (!session) {
    static_cast<void>(request.showCodeError(kelBaxNotLoggedIn, "kelBaxSignIn.cgi", request.text(texts, signInText)));
    return 0;
  }
  const std::string view = fieldOr(request, "view", "users");
  // A view that is missing or unknown is the users view, so view=other still gives a list.
  const viewType chosen = view == "requests" ? viewType::requests
                          : view == "locked" ? viewType::locked
                                             : viewType::users;
  KelBaxBeginAudit(programName, chosen == viewType::users      ? "list-users"
                                : chosen == viewType::requests ? "list-requests"
                                                               : "list-locked");
  // The actor is set before the rights are checked, so that a refusal is recorded under the name
  // of the account that was refused.
  KelBaxAuditSetActor(session->nickname);
  kelBaxErrorType result = kelBaxOk;
  // The users view finds and checks its reader inside showUsers, as part of its own read. The
  // other two views need both steps done here before they are called.
  if (chosen == viewType::users) {
    result = showUsers(request, configuration, session->nickname);
  } else {
    kelBaxUserDataType reader;
    result = findReader(configuration, session->nickname, reader);
    if (result == kelBaxOk)
      result = readerMayList(configuration, reader);
    // The last branch belongs to a failure of findReader or readerMayList, which show nothing
    // themselves. Errors from showRequests and showLocked do not reach it, as those two have
    // already shown theirs.
    if (result == kelBaxOk)
      result = chosen == viewType::requests ? showRequests(request, configuration)
                                            : showLocked(request, configuration, session->nickname);
    else if (result != kelBaxPermissionDenied)
      static_cast<void>(request.showCodeError(result));
  }
  // The refusal, for this account or (a lock's rule) for the locked accounts: 44's text, and the
  // audit trail's refusal record.
  if (result == kelBaxPermissionDenied)
    request.showError(403, request.codeMessage(kelBaxPermissionDenied));
  // From the start of the audit on, no path returns early, so successes, errors and refusals all
  // reach this call with their code.
  KelBaxEndAudit(result, "");
  return 0;
}
