#include "kelBaxWebRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxFailedLoginRules.h"
#include "kelBaxFunctions.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxShowPageFrame.h"
#include "kelBaxStore.h"
#include "vycgi.h"

namespace {

constexpr kelBaxWebTextsType<kelBaxWebNumberOfCommonTexts> commonTexts = {{
    {
        "error",
        "The request could not be completed",
        "This page answers only GET and POST requests",
        "The form could not be read",
        "This form was sent from another site: nothing was changed",
        "Your account",
        "English",
    },
    {
        "erro",
        "N\u00e3o foi poss\u00edvel concluir o pedido",
        "Esta p\u00e1gina s\u00f3 atende pedidos GET e POST",
        "N\u00e3o foi poss\u00edvel ler o formul\u00e1rio",
        "Este formul\u00e1rio foi enviado de outro site: nada foi alterado",
        "Sua conta",
        "Portugu\u00eas",
    },
}};

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size())
    return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    const char a = (left[index] >= 'A' && left[index] <= 'Z') ? static_cast<char>(left[index] + 32) : left[index];
    const char b = (right[index] >= 'A' && right[index] <= 'Z') ? static_cast<char>(right[index] + 32) : right[index];
    if (a != b)
      return false;
  }
  return true;
}

} // namespace

const char *KelBaxGetWebCommonText(kelBaxWebCommonTextType which, kelBaxLanguageType language) {
  return commonTexts[language][which];
}

const char *KelBaxWebLanguageTag(kelBaxLanguageType language) { return language == kelBaxPortuguese ? "pt" : "en"; }

std::optional<kelBaxLanguageType> KelBaxLanguageOfChoice(const char *choice) {
  if (choice != nullptr) {
    if (equalsIgnoringCase(choice, "pt"))
      return kelBaxPortuguese;
    if (equalsIgnoringCase(choice, "en"))
      return kelBaxEnglish;
  }
  return std::nullopt;
}

kelBaxLanguageType KelBaxChooseRequestLanguage(const char *choice, const char *acceptLanguage, const char *kept) {
  if (const std::optional<kelBaxLanguageType> chosen = KelBaxLanguageOfChoice(choice))
    return *chosen;
  if (const std::optional<kelBaxLanguageType> chosen = KelBaxLanguageOfChoice(kept))
    return *chosen;
  return KelBaxChooseWebLanguage(acceptLanguage);
}

std::string KelBaxLanguageSwitchQuery(const char *queryString, const char *otherLanguageTag) {
  std::string query = "?";
  std::string_view rest = queryString != nullptr ? queryString : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    const auto plain = [](std::string_view text, std::string_view allowed) {
      return text.find_first_not_of(allowed) == std::string_view::npos;
    };
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (name.empty() || name.size() > 32 || !plain(name, std::string(letters) + "0123456789_-") ||
        !plain(value, std::string(letters) + "0123456789._~%+-") || value.size() > 256)
      continue;
    std::string lower(name);
    for (char &character : lower)
      if (character >= 'A' && character <= 'Z')
        character = static_cast<char>(character + 32);
    if (lower == "language" || lower == "key" || lower == "token" || lower.find("password") != std::string::npos)
      continue;
    query.append(pair).append("&");
  }
  return query + "language=" + otherLanguageTag;
}

bool KelBaxIsSameOrigin(const char *origin, const char *https, const char *host, const char *serverName,
                        const char *serverPort) {
  if (origin == nullptr)
    return false;
  const bool secure = https != nullptr && equalsIgnoringCase(https, "on");
  const std::string_view scheme = secure ? "https://" : "http://";
  std::string expectedHost;
  if (host != nullptr && *host != '\0') {
    expectedHost = host;
  } else if (serverName != nullptr && *serverName != '\0') {
    expectedHost = serverName;
    const std::string_view port = serverPort != nullptr ? serverPort : "";
    if (!port.empty() && port != (secure ? "443" : "80"))
      expectedHost += ":" + std::string(port);
  } else {
    return false;
  }
  const std::string_view given(origin);
  if (given.substr(0, scheme.size()) != scheme)
    return false;
  if (equalsIgnoringCase(given.substr(scheme.size()), expectedHost))
    return true;
  // Some servers (nginx's stock FastCGI parameters) give the Host without its port: the server's own
  // port then completes it.
  const std::string_view port = serverPort != nullptr ? serverPort : "";
  return host != nullptr && *host != '\0' && expectedHost.find(':') == std::string::npos && !port.empty() &&
         port.find_first_not_of("0123456789") == std::string_view::npos &&
         equalsIgnoringCase(given.substr(scheme.size()), expectedHost + ":" + std::string(port));
}

const char *KelBaxWebStatusText(int status) {
  switch (status) {
  case 200:
    return "200 OK";
  case 303:
    return "303 See Other";
  case 400:
    return "400 Bad Request";
  case 401:
    return "401 Unauthorized";
  case 403:
    return "403 Forbidden";
  case 404:
    return "404 Not Found";
  case 429:
    return "429 Too Many Requests";
  case 405:
    return "405 Method Not Allowed";
  default:
    return "500 Internal Server Error";
  }
}

std::string KelBaxWebHeaderLines(int status, kelBaxLanguageType language, std::string_view extraLines) {
  std::string lines = "Status: ";
  lines += KelBaxWebStatusText(status);
  lines += "\nCache-Control: no-store\nContent-Language: ";
  lines += KelBaxWebLanguageTag(language);
  lines += '\n';
  lines += extraLines;
  return lines;
}

int KelBaxWebStatusOfCode(kelBaxErrorType code) {
  switch (code) {
  case kelBaxInvalidPassword:
  case kelBaxPasswordsDontMatch:
  case kelBaxInvalidArgument:
  case kelBaxInvalidNickname:
  case kelBaxIncorrectPassword:
  case kelBaxInvitationNotFound:
  case kelBaxInvitationExpired:
  case kelBaxTooManyFailedLogins:
  case kelBaxUserNotFound:
  case kelBaxUserAwaitingApproval:
  case kelBaxAccountLocked:
  case kelBaxNotLoggedIn:
  case kelBaxIncorrectCookie:
  // The account pages' forms.
  case kelBaxInvalidEmail:
  case kelBaxInvalidName:
  case kelBaxUserNamesDontMatch:
  case kelBaxEmailsDontMatch:
  case kelBaxEmailAlreadyExists:
  case kelBaxInvalidKey:
  case kelBaxNoPendingEmailChange:
  case kelBaxKeyExpired:
  case kelBaxAccountNotLocked:
    return 400;
  default:
    return 500;
  }
}

std::string KelBaxWebCodeMessage(kelBaxErrorType code, kelBaxLanguageType language) {
  const char *message = code < kelBaxNumberOfErrors ? KelBaxGetWebErrorMessage(code, language) : nullptr;
  std::string line = message != nullptr ? message : KelBaxGetWebCommonText(kelBaxWebUnknownErrorText, language);
  line += " (";
  line += KelBaxGetWebCommonText(kelBaxWebErrorWordText, language);
  line += " #" + std::to_string(code) + ")";
  return line;
}

bool KelBaxIsReadableWebForm(const char *contentType, const char *contentLength, long maximumLength) {
  if (contentType == nullptr || !equalsIgnoringCase(contentType, "application/x-www-form-urlencoded"))
    return false;
  // Nine digits at most: the number is read without overflow, and no page takes a body that large.
  if (contentLength == nullptr || KelBaxCheckStringField(contentLength, kelBaxDigitCharacters, 1, 9) != kelBaxOk)
    return false;
  const long bytes = std::strtol(contentLength, nullptr, 10);
  return bytes > 0 && bytes <= maximumLength;
}

kelBaxErrorType KelBaxReadPageConfiguration(kelBaxConfigurationOptionsType &configuration) {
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
  if (KelBaxCheckStoreIsPrivate(configuration, offendingPath) != kelBaxOk)
    return kelBaxInsecureDataFiles;
  return kelBaxOk;
}

kelBaxWebRequest::~kelBaxWebRequest() {
  if (!formRead_)
    return;
  for (vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next)
    if (entry->value != nullptr)
      KelBaxWipeMemory(entry->value, std::strlen(entry->value));
  vyCgiFreeResources();
}

kelBaxWebRequest::readType kelBaxWebRequest::read(long maximumBodyLength) {
  const char *software = std::getenv("SERVER_SOFTWARE");
  if (software == nullptr || *software == '\0')
    return readType::noWebServer;
  language_ = KelBaxChooseWebLanguage(std::getenv("HTTP_ACCEPT_LANGUAGE"));

  const char *method = std::getenv("REQUEST_METHOD");
  const bool get = method != nullptr && std::strcmp(method, "GET") == 0;
  post_ = method != nullptr && std::strcmp(method, "POST") == 0;
  if (!get && !post_) {
    showError(405, KelBaxGetWebCommonText(kelBaxWebMethodNotAllowedText, language_), {}, {}, "Allow: GET, POST\n");
    return readType::answered;
  }
  // What vyCgiInitialize would refuse with a page of its own, answered here as the client's mistake;
  // the bound keeps a request from making the library hold a body of any size.
  if (post_ &&
      !KelBaxIsReadableWebForm(std::getenv("CONTENT_TYPE"), std::getenv("CONTENT_LENGTH"), maximumBodyLength)) {
    showError(400, KelBaxGetWebCommonText(kelBaxWebUnreadableFormText, language_));
    return readType::answered;
  }
  if (post_)
    if (const char *origin = std::getenv("HTTP_ORIGIN");
        origin != nullptr && !KelBaxIsSameOrigin(origin, std::getenv("HTTPS"), std::getenv("HTTP_HOST"),
                                                 std::getenv("SERVER_NAME"), std::getenv("SERVER_PORT"))) {
      showError(403, KelBaxGetWebCommonText(kelBaxWebOtherSiteText, language_));
      return readType::answered;
    }
  int outsideWebServer = 0;
  const vyCgiErrorType initialized = vyCgiInitialize(&outsideWebServer);
  // Whatever the library kept, even of a refused request, is wiped and freed.
  formRead_ = true;
  if (initialized != vyCgiSuccess)
    return readType::answered; // the library has answered with its error page
  const char *kept = nullptr;
  for (const vyCgiCookieType *cookie = vyCgiCookieFirst; cookie != nullptr; cookie = cookie->next)
    if (std::strcmp(cookie->name, kelBaxWebLanguageCookieName) == 0)
      kept = cookie->value;
  languageChosen_ = KelBaxLanguageOfChoice(field("language")).has_value();
  language_ = KelBaxChooseRequestLanguage(field("language"), std::getenv("HTTP_ACCEPT_LANGUAGE"), kept);
  return readType::ready;
}

const char *kelBaxWebRequest::field(const char *name) const {
  if (!formRead_)
    return nullptr;
  const vyCgiFormEntryType *entry = vyCgiFindFirstFormEntry(name);
  return entry != nullptr ? entry->value : nullptr;
}

bool kelBaxWebRequest::takeSecret(const char *name, std::size_t maximumLength, kelBaxSecret &secret) const {
  secret.clear();
  const char *value = field(name);
  if (value == nullptr)
    return true;
  const std::string_view typed(value);
  return typed.size() <= maximumLength && secret.assign(typed);
}

std::string kelBaxWebRequest::clientAddress() const {
  const char *address = std::getenv("REMOTE_ADDR");
  return address != nullptr ? address : "";
}

std::string kelBaxWebRequest::loginSource() const {
  return KelBaxLoginSourceOfAddress(clientAddress()).value_or("ip-unknown");
}

void kelBaxWebRequest::writeHeader(int status, std::string_view extraLines) const {
  vyCgiBeginHttpHeader("text/html; charset=utf-8");
  std::string lines = KelBaxWebHeaderLines(status, language_, extraLines);
  if (languageChosen_) {
    // For the pages beside this one, a year: a preference, not a secret.
    std::string path = "/";
    if (const char *script = std::getenv("SCRIPT_NAME"); script != nullptr)
      if (const std::string_view name(script); name.rfind('/') != std::string_view::npos)
        path = std::string(name.substr(0, name.rfind('/') + 1));
    if (KelBaxCheckStringField(path.c_str(), kelBaxPathCharacters, 1, 1024) != kelBaxOk)
      path = "/";
    lines += std::string("Set-Cookie: ") + kelBaxWebLanguageCookieName + "=" + languageTag() + "; Path=" + path +
             "; Max-Age=31536000; SameSite=Lax\n";
  }
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  vyCgiEndHttpHeader();
}

std::optional<std::string> kelBaxWebRequest::framed(std::string_view title, std::string_view inner) const {
  const std::optional<std::string> frame = KelBaxCapturePage(kelBaxShowPageFrame);
  if (!frame)
    return std::nullopt;
  const kelBaxLanguageType other = language_ == kelBaxPortuguese ? kelBaxEnglish : kelBaxPortuguese;
  const std::string switchHref = KelBaxLanguageSwitchQuery(std::getenv("QUERY_STRING"), KelBaxWebLanguageTag(other));
  const std::optional<std::string> filled =
      KelBaxFillPage(*frame, {{"language", languageTag()},
                              {"title", std::string(title)},
                              {"homeHref", "kelBaxAccount.cgi"},
                              {"homeText", KelBaxGetWebCommonText(kelBaxWebHomeText, language_)},
                              {"switchHref", switchHref},
                              {"switchLanguage", KelBaxWebLanguageTag(other)},
                              {"switchText", KelBaxGetWebCommonText(kelBaxWebOtherLanguageText, other)}});
  constexpr std::string_view marker = "<!--page-->";
  if (!filled || filled->find(marker) == std::string::npos)
    return std::nullopt;
  std::string page = *filled;
  page.replace(page.find(marker), marker.size(), inner);
  return page;
}

void kelBaxWebRequest::showPage(void (*page)(), const kelBaxPageFieldsType &fields, std::string_view extraLines,
                                int status) const {
  const std::optional<std::string> captured = KelBaxCapturePage(page);
  showFilled(captured ? KelBaxFillPage(*captured, fields) : std::optional<std::string>{}, fields, extraLines, status);
}

void kelBaxWebRequest::showPageWithRows(void (*page)(), const kelBaxPageFieldsType &fields, void (*rowPage)(),
                                        const std::vector<kelBaxPageFieldsType> &rows, std::string_view extraLines,
                                        int status) const {
  const std::optional<std::string> captured = KelBaxCapturePage(page);
  const std::optional<std::string> capturedRow = KelBaxCapturePage(rowPage);
  showFilled(captured && capturedRow ? KelBaxFillPageWithRows(*captured, fields, *capturedRow, rows)
                                     : std::optional<std::string>{},
             fields, extraLines, status);
}

void kelBaxWebRequest::showFilled(const std::optional<std::string> &filled, const kelBaxPageFieldsType &fields,
                                  std::string_view extraLines, int status) const {
  std::string_view title;
  for (const auto &[name, value] : fields)
    if (name == "title")
      title = value;
  if (!filled) {
    showError(500, KelBaxGetWebCommonText(kelBaxWebUnknownErrorText, language_));
    return;
  }
  showFilledPage(title, *filled, extraLines, status);
}

void kelBaxWebRequest::showFilledPage(std::string_view title, std::string_view inner, std::string_view extraLines,
                                      int status) const {
  const std::optional<std::string> whole = framed(title, inner);
  if (!whole) {
    showError(500, KelBaxGetWebCommonText(kelBaxWebUnknownErrorText, language_));
    return;
  }
  writeHeader(status, extraLines);
  std::fwrite(whole->data(), 1, whole->size(), stdout);
}

void kelBaxWebRequest::showError(int status, std::string_view message, std::string_view backHref,
                                 std::string_view backText, std::string_view extraLines) const {
  writeHeader(status, extraLines);
  const std::string title = KelBaxEscapeHtml(errorTitle_[language_]);
  std::string inner = "<h1>" + title + "</h1>\n<p class=\"error\" id=\"message\" role=\"alert\">" +
                      KelBaxEscapeHtml(message) + "</p>\n";
  if (!backHref.empty())
    inner +=
        "<p><a id=\"back\" href=\"" + KelBaxEscapeHtml(backHref) + "\">" + KelBaxEscapeHtml(backText) + "</a></p>\n";
  if (const std::optional<std::string> whole = framed(errorTitle_[language_], inner)) {
    std::fwrite(whole->data(), 1, whole->size(), stdout);
    return;
  }
  // Without the frame, the library's plain page still says what happened.
  const std::string first = KelBaxEscapeHtml(message);
  vyCgiShowErrorPage(title.c_str(), first.c_str(), nullptr);
}

std::optional<int> KelBaxStartPage(kelBaxWebRequest &request, const char *programName, long maximumBodyLength,
                                   kelBaxConfigurationOptionsType &configuration) {
  if (const kelBaxErrorType started = KelBaxStartRun(kelBaxSystemConfigurationOnly); started != kelBaxOk) {
    KelBaxBeginAudit(programName, "");
    KelBaxEndAudit(started, "");
    request.showError(500, request.codeMessage(started));
    return 0;
  }
  switch (request.read(maximumBodyLength)) {
  case kelBaxWebRequest::readType::noWebServer:
    std::fprintf(stderr, "%s: a CGI program, run by a web server\n", programName);
    return kelBaxIncorrectEnvironment;
  case kelBaxWebRequest::readType::answered:
    return 0;
  case kelBaxWebRequest::readType::ready:
    break;
  }
  if (const kelBaxErrorType result = KelBaxReadPageConfiguration(configuration); result != kelBaxOk) {
    static_cast<void>(request.showCodeError(result));
    return 0;
  }
  return std::nullopt;
}
