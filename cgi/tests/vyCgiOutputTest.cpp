// HTTP output: header lines, the general error page, the library's own error page.
#include <string>

#include <gtest/gtest.h>

#include "vyCgiBuildSettings.h"
#include "vyCgiTestSupport.h"
#include "vycgi.h"

namespace {

using vycgitest::CgiTest;
using vycgitest::StdoutCapture;

// Compares, byte for byte, what the library writes to standard output: header lines, the caller's
// error page and the page of a failed vyCgiInitialize. Header and caller page tests pass a call to
// captured, which runs it under a StdoutCapture and returns the text. The last test goes through
// the CgiTest fixture instead: it sets the environment, then initialize takes the expected code
// and returns the output. The message tables are read directly, without a capture.
template <typename Action> std::string captured(Action action) {
  // The capture has to exist before action runs, and its text is read while it is still in scope.
  StdoutCapture capture;
  action();
  return capture.text();
}

TEST(HttpHeaderTest, BeginWritesTheContentTypeLine) {
  // Null and the empty string both fall back to text/html. One line end follows, so the header
  // stays open until vyCgiEndHttpHeader writes the blank line.
  EXPECT_EQ(captured([] { vyCgiBeginHttpHeader(nullptr); }), "Content-type: text/html\n");
  EXPECT_EQ(captured([] { vyCgiBeginHttpHeader(""); }), "Content-type: text/html\n");
  EXPECT_EQ(captured([] { vyCgiBeginHttpHeader("text/plain"); }), "Content-type: text/plain\n");
  // The %s has to come out as it went in: the type is data and must not serve as a printf format.
  EXPECT_EQ(captured([] { vyCgiBeginHttpHeader("text/plain; charset=%s"); }), "Content-type: text/plain; charset=%s\n");
}

// A line end would forge further header lines: such a type is refused and nothing is written.
TEST(HttpHeaderTest, BeginRefusesAContentTypeWithALineEnd) {
  // The list holds CR LF, a closing LF, a lone CR and a bare LF. The output must be empty, not the
  // type cut at the line end.
  for (const char *type : {"text/html\r\nSet-Cookie: admin=1", "text/plain\n", "text/html\rX: 1", "\n"}) {
    EXPECT_EQ(captured([type] { vyCgiBeginHttpHeader(type); }), "") << type;
  }
}

TEST(HttpHeaderTest, EndWritesTheEmptyLine) {
  EXPECT_EQ(captured([] { vyCgiEndHttpHeader(); }), "\n");
}

TEST(ErrorPageTest, WithoutTextsWritesTheFixedLinesOnly) {
  // Starting at -1 keeps an untouched variable from passing as success.
  int result = -1;
  const std::string page = captured([&] { result = vyCgiShowErrorPage(nullptr, nullptr, nullptr); });
  EXPECT_EQ(result, vyCgiSuccess);
  // With null texts the title element and the table are still written, but empty, and the centred
  // heading is left out.
  EXPECT_EQ(page, "<html>\n"
                  "  <head>\n"
                  "    <title>\n"
                  "    </title>\n"
                  "  </head>\n"
                  "  <body>\n"
                  "      <table align=\"center\" border=\"0\">\n"
                  "</table>\n"
                  "  </body>\n"
                  "</html>\n");
}

TEST(ErrorPageTest, TextsAreInsertedUnchanged) {
  // The first text appears twice, in the title and in the heading. Markup and entities pass
  // through unescaped, so the caller supplies finished HTML; the percent signs show that no text
  // is used as a format.
  const std::string page = captured([] { vyCgiShowErrorPage("<em>Erro</em> 100%", "Linha &amp; um", "%s %d"); });
  EXPECT_EQ(page, "<html>\n"
                  "  <head>\n"
                  "    <title>\n"
                  "      <em>Erro</em> 100%\n"
                  "    </title>\n"
                  "  </head>\n"
                  "  <body>\n"
                  "    <center><strong><font size=\"+1\"><em>Erro</em> 100%<br><br></font></strong></center>\n"
                  "      <table align=\"center\" border=\"0\">\n"
                  "      <tr><td>Linha &amp; um</td></tr>\n"
                  "      <tr><td>%s %d</td></tr>\n"
                  "</table>\n"
                  "  </body>\n"
                  "</html>\n");
}

TEST(ErrorPageTest, SecondLineAloneMakesOneRow) {
  const std::string page = captured([] { vyCgiShowErrorPage(nullptr, nullptr, "only"); });
  // The row follows the table tag directly, so a null first line leaves no empty row behind.
  EXPECT_NE(page.find("border=\"0\">\n      <tr><td>only</td></tr>\n</table>\n"), std::string::npos) << page;
}

TEST(MessageTablesTest, TextOfCodeOneNamesTheContactAddress) {
  // The plain text carries the contact address of the build, while the HTML text of the same code
  // does not.
  EXPECT_EQ(std::string(vyCgiTextErrorMessages[1]),
            std::string("Biblioteca VYCGI - Envie email para ") + VY_CGI_CONTACT_ADDRESS + " relatando erro");
  EXPECT_STREQ(vyCgiHtmlErrorMessages[1], "Biblioteca VYCGI - Erro n&atilde;o n&atilde;o recuper&aacute;vel");
  EXPECT_STREQ(vyCgiHtmlErrorMessages[18], "Biblioteca VYCGI - Vari&aacute;vel de ambiente inv&aacute;lida");
  EXPECT_STREQ(vyCgiTextErrorMessages[18], "Biblioteca VYCGI - Variavel de ambiente invalida");
}

TEST(MessageTablesTest, EveryCodeHasATextUpToTheLimitCodes) {
  // The last code is also the last index, so a code added after it without a new count fails here.
  // It is an assertion because the count bounds the loop below.
  ASSERT_EQ(VY_CGI_NUMBER_OF_ERROR_MESSAGES, vyCgiTooManyFormFields + 1);
  EXPECT_STREQ(vyCgiHtmlErrorMessages[vyCgiRequestBodyTooLarge],
               "Biblioteca VYCGI - Comprimento do conte&uacute;do excede o m&aacute;ximo");
  EXPECT_STREQ(vyCgiTextErrorMessages[vyCgiRequestBodyTooLarge],
               "Biblioteca VYCGI - Comprimento do conteudo excede o maximo");
  EXPECT_STREQ(vyCgiHtmlErrorMessages[vyCgiTooManyFormFields],
               "Biblioteca VYCGI - N&uacute;mero de campos do formul&aacute;rio excede o m&aacute;ximo");
  EXPECT_STREQ(vyCgiTextErrorMessages[vyCgiTooManyFormFields],
               "Biblioteca VYCGI - Numero de campos do formulario excede o maximo");
  for (int code = 19; code < VY_CGI_NUMBER_OF_ERROR_MESSAGES; ++code) {
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the prefix.
    EXPECT_EQ(std::string(vyCgiHtmlErrorMessages[code]).rfind("Biblioteca VYCGI - ", 0), 0u) << code;
    EXPECT_EQ(std::string(vyCgiTextErrorMessages[code]).rfind("Biblioteca VYCGI - ", 0), 0u) << code;
    // An ampersand would betray an HTML entity in the table meant for plain text.
    EXPECT_EQ(std::string(vyCgiTextErrorMessages[code]).find('&'), std::string::npos) << code;
  }
}

class LibraryErrorPageTest : public CgiTest {};

TEST_F(LibraryErrorPageTest, InvalidContentLengthWritesTheWholeResponse) {
  // A length of "0" is refused before the body is read, so no body is set.
  setVariables({{"SERVER_SOFTWARE", "test"},
                {"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", "0"}});
  const std::string contact = VY_CGI_CONTACT_ADDRESS;
  // The literal spans the header, the blank line and the page, with the code's number after its
  // message. The contact address is expected twice, as link target and as link text.
  EXPECT_EQ(initialize(vyCgiInvalidContentLength),
            "Content-type: text/html\n"
            "\n"
            "<html>\n"
            "  <head>\n"
            "    <title>VY CGI - Erro</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <center>\n"
            "Erro na Biblioteca de ajuda na implementa&ccedil;&atilde;o VYCGI <br><br>\n"
            "    </center>\n"
            "Fun&ccedil;&atilde;o: vyCgiInitialize<br>\n"
            "Biblioteca VYCGI - Comprimento do conte&uacute;do &eacute; inv&aacute;lido (ERRO = 4) <br>\n"
            "Envie uma mensagem para <a href=\"mailto:" +
                contact + "\">" + contact +
                "</a> <br>\n"
                "<hr width=\"100%\" noshade> <br><br>\n"
                "  </body>\n"
                "</html>\n");
}

} // namespace
