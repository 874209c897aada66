// The one request a page program answers: its method, form and language, and every answer's header
// lines and error page, so that a page's program holds only its own steps. One per process, as
// vycgi keeps one request.
#pragma once

#include <array>
#include <optional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxSecret.h"
#include "kelBaxWebPage.h"
#include "kelBaxWebSession.h"

// A page's own texts: [language][text].
template <std::size_t numberOfTexts>
using kelBaxWebTextsType = std::array<std::array<const char *, numberOfTexts>, kelBaxNumberOfLanguages>;

// The texts every page may show, whatever it is.
enum kelBaxWebCommonTextType : std::size_t {
  kelBaxWebErrorWordText,
  kelBaxWebUnknownErrorText,
  kelBaxWebMethodNotAllowedText,
  kelBaxWebUnreadableFormText,
  kelBaxWebOtherSiteText,
  kelBaxWebHomeText,
  kelBaxWebOtherLanguageText, // the other language's name, in that language
  kelBaxWebNumberOfCommonTexts
};
const char *KelBaxGetWebCommonText(kelBaxWebCommonTextType which, kelBaxLanguageType language);

// "en" or "pt": the html lang and the Content-Language of a page in that language.
const char *KelBaxWebLanguageTag(kelBaxLanguageType language);

// Whether choice is "en" or "pt" (in any case), and which.
std::optional<kelBaxLanguageType> KelBaxLanguageOfChoice(const char *choice);

// An explicit choice ("en" or "pt", as a language= field or query parameter sends it) holds over the
// one kept in the browser's language cookie, which holds over the browser's Accept-Language; any
// other choice is no choice.
kelBaxLanguageType KelBaxChooseRequestLanguage(const char *choice, const char *acceptLanguage,
                                               const char *kept = nullptr);

// The query of the frame's link to the other language ("?...&language=<other>"): the page's own query
// kept, so the switch shows the same page, but for what may be a secret (key=, token=, any name
// with "password"), the old choice, and whatever is not a plain parameter of this site's links.
std::string KelBaxLanguageSwitchQuery(const char *queryString, const char *otherLanguageTag);

// The name of the cookie that keeps a language chosen with the pages' switch link.
inline constexpr char kelBaxWebLanguageCookieName[] = "kelBaxLanguage";

// Whether an Origin header names the site the request came to: the scheme (https when HTTPS is "on")
// and the Host header (or, without one, the server's name and port), hosts compared ignoring case.
// "null" and anything unreadable are another site.
bool KelBaxIsSameOrigin(const char *origin, const char *https, const char *host, const char *serverName,
                        const char *serverPort);

// "200 OK" and the others a page answers with; every other status is written as 500.
const char *KelBaxWebStatusText(int status);

// The lines between vycgi's Content-type line and the header's end: Status, Cache-Control: no-store
// (a page may name the account: no cache keeps it) and Content-Language, then extraLines as they
// are (each ending in a line end).
std::string KelBaxWebHeaderLines(int status, kelBaxLanguageType language, std::string_view extraLines = {});

// 400 for the codes that are the mistakes of whoever fills a form, 500 for every other: the server's.
int KelBaxWebStatusOfCode(kelBaxErrorType code);

// The web catalog's text of code with its number ("Invalid nickname (error #27)"); a code the
// catalog has no text for gets a general one, so a bare number is never all a page says.
std::string KelBaxWebCodeMessage(kelBaxErrorType code, kelBaxLanguageType language);

// A body a page reads: an URL-encoded form of 1 to maximumLength bytes, as its header lines say.
bool KelBaxIsReadableWebForm(const char *contentType, const char *contentLength, long maximumLength);

// The installed system configuration, with its data files checked; a test setup's web server may
// name another in KEL_BAX_CONFIGURATION, which only an unprivileged run takes.
kelBaxErrorType KelBaxReadPageConfiguration(kelBaxConfigurationOptionsType &configuration);

class kelBaxWebRequest {
public:
  enum class readType {
    ready,       // a GET or a POST whose form is read
    answered,    // refused with a page of its own: the page has nothing more to do
    noWebServer, // not run by a web server: said on stderr
  };

  // errorTitle: the title of the page's error pages, in each language.
  explicit kelBaxWebRequest(const std::array<const char *, kelBaxNumberOfLanguages> &errorTitle)
      : errorTitle_(errorTitle) {}
  kelBaxWebRequest(const kelBaxWebRequest &) = delete;
  kelBaxWebRequest &operator=(const kelBaxWebRequest &) = delete;
  // Wipes every form value before vycgi frees it: the library does not, and passwords must not stay
  // behind in the heap.
  ~kelBaxWebRequest();

  // Reads the request: GET and POST only, a POST's body within maximumBodyLength and, when it has an
  // Origin header, from this site (403 otherwise: another site's form never changes anything), then
  // the form. The language is the browser's until then, and the form's language= choice once it is
  // read (kept in a cookie for the next pages).
  readType read(long maximumBodyLength);

  bool isPost() const { return post_; }
  kelBaxLanguageType language() const { return language_; }
  const char *languageTag() const { return KelBaxWebLanguageTag(language_); }
  // A form (or query) value as decoded, or null when absent. Shown only escaped.
  const char *field(const char *name) const;
  // A missing field is the empty secret; false, with secret empty, for one longer than maximumLength.
  bool takeSecret(const char *name, std::size_t maximumLength, kelBaxSecret &secret) const;
  // The client's address as the web server gives it, or "".
  std::string clientAddress() const;
  // The failed-login counts' name of the client ("ip-<address>", "ip-unknown" without one): the
  // source whose attempts the throttle counts and the audit names.
  std::string loginSource() const;
  // Whether the form carries session's token (field "token"): every changing form of a signed-in
  // page must, since another site's page cannot know it.
  bool hasTokenOf(const kelBaxWebSessionType &session) const {
    return KelBaxIsWebSessionToken(field("token"), session);
  }

  template <std::size_t numberOfTexts>
  const char *text(const kelBaxWebTextsType<numberOfTexts> &texts, std::size_t which) const {
    return texts[language_][which];
  }
  std::string codeMessage(kelBaxErrorType code) const { return KelBaxWebCodeMessage(code, language_); }

  // Answers with page (an html2cgi function, the inside of the pages' shared frame) filled with
  // fields, all escaped; the field "title" is the frame's title too. A page that cannot be filled is
  // answered as the server's error instead, never half filled.
  void showPage(void (*page)(), const kelBaxPageFieldsType &fields, std::string_view extraLines = {},
                int status = 200) const;
  // The same for a page with a list: rowPage (an html2cgi function) filled with each of rows in
  // page's "<!--rows-->" (KelBaxFillPageWithRows).
  void showPageWithRows(void (*page)(), const kelBaxPageFieldsType &fields, void (*rowPage)(),
                        const std::vector<kelBaxPageFieldsType> &rows, std::string_view extraLines = {},
                        int status = 200) const;
  // Answers with inner, a page made of parts each filled already (KelBaxFillPage, every value
  // escaped), in the shared frame with title: for a page whose parts depend on the request.
  void showFilledPage(std::string_view title, std::string_view inner, std::string_view extraLines = {},
                      int status = 200) const;
  // The error page: its title, message and the link back (when backHref is not empty), all escaped.
  void showError(int status, std::string_view message, std::string_view backHref = {}, std::string_view backText = {},
                 std::string_view extraLines = {}) const;
  // A code's page: its status and its catalog text.
  kelBaxErrorType showCodeError(kelBaxErrorType code, std::string_view backHref = {},
                                std::string_view backText = {}) const {
    showError(KelBaxWebStatusOfCode(code), codeMessage(code), backHref, backText);
    return code;
  }

private:
  void writeHeader(int status, std::string_view extraLines = {}) const;
  // A filled page in the frame with its header, or the server's error when it could not be filled.
  void showFilled(const std::optional<std::string> &filled, const kelBaxPageFieldsType &fields,
                  std::string_view extraLines, int status) const;
  // inner (filled and escaped already) in the shared frame, or nothing when the frame cannot be had.
  std::optional<std::string> framed(std::string_view title, std::string_view inner) const;

  std::array<const char *, kelBaxNumberOfLanguages> errorTitle_;
  kelBaxLanguageType language_ = kelBaxEnglish;
  bool post_ = false;
  bool formRead_ = false;
  // The language was chosen with this request: the answer keeps it in the language cookie.
  bool languageChosen_ = false;
};

// The steps every page program starts with, in order: the run's privileges (a failure is audited
// under programName and answered 500), the request (read with maximumBodyLength; programName says on
// stderr that only a web server runs it) and the installed configuration (a failure is its code's
// page). Nothing when the page goes on with its own steps; otherwise the status main() returns.
std::optional<int> KelBaxStartPage(kelBaxWebRequest &request, const char *programName, long maximumBodyLength,
                                   kelBaxConfigurationOptionsType &configuration);
