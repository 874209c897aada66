// HTTP output: message tables, header block, error pages.
#include <cstdio>
#include <cstring>

#include "vyCgiBuildSettings.h"
#include "vyCgiInternal.h"
#include "vycgi.h"

extern "C" {

// Indexed by error code: vyCgiShowErrorMessage and calling programs use the code itself as the
// subscript, so the order here must follow the codes. Entry 7, for instance, is the text for a
// form field that was not found. A code added without its text leaves a null pointer at the end of
// the array, with no complaint from the compiler. Accents are written as HTML entities because
// these texts go straight into a page.
const char *const vyCgiHtmlErrorMessages[VY_CGI_NUMBER_OF_ERROR_MESSAGES] = {
    "A CGI foi executada com sucesso",
    "Biblioteca VYCGI - Erro n&atilde;o n&atilde;o recuper&aacute;vel",
    "Biblioteca VYCGI - Erro de aloca&ccedil;&atilde;o de mem&oacute;ria",
    "Biblioteca VYCGI - Erro de entrada/sa&iacute;da",
    "Biblioteca VYCGI - Comprimento do conte&uacute;do &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Tipo de conte&uacute;do &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Metodo requisitado &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Campo do formul&aacute;rio n&atilde;o encontrado",
    "Biblioteca VYCGI - Comprimento do campo do formul&aacute;rio excede o m&aacute;ximo",
    "Biblioteca VYCGI - Nome do cookie &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Valor do cookie &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Expira&ccedil;&atilde;o do &eacute; inv&aacute;lido",
    "Biblioteca VYCGI - Caminho do cookie &eacute; inv&aacut;lido",
    "Biblioteca VYCGI - Dom&iacute;nio do cookie &eacute; inv&aacut;lido",
    "Biblioteca VYCGI - Seguran&ccedil;a do cookie &eacute; inv&aacut;lido",
    "Biblioteca VYCGI - Comprimento do cookie &eacute; inv&aacut;lido",
    "Biblioteca VYCGI - Cookie n&atilde;o encontrado",
    "Biblioteca VYCGI - N&atilde;o existe mais nenhum cookie",
    "Biblioteca VYCGI - Vari&aacute;vel de ambiente inv&aacute;lida",
    "Biblioteca VYCGI - Diret&oacute;rio dos cookies n&atilde;o informado",
    "Biblioteca VYCGI - Nome do cookie n&atilde;o informado",
    "Biblioteca VYCGI - Verifica&ccedil;&atilde;o do cookie falhou",
    "Biblioteca VYCGI - Destino pequeno demais para o texto",
    "Biblioteca VYCGI - Comprimento do conte&uacute;do excede o m&aacute;ximo",
    "Biblioteca VYCGI - N&uacute;mero de campos do formul&aacute;rio excede o m&aacute;ximo",
};

// Runs parallel to the HTML table, so a new code needs an entry at the same position in both.
// Entry 1 is joined from adjacent literals, which requires VY_CGI_CONTACT_ADDRESS to be a string
// literal macro.
const char *const vyCgiTextErrorMessages[VY_CGI_NUMBER_OF_ERROR_MESSAGES] = {
    "A CGI foi executada com sucesso",
    "Biblioteca VYCGI - Envie email para " VY_CGI_CONTACT_ADDRESS " relatando erro",
    "Biblioteca VYCGI - Erro de alocacao de memoria",
    "Biblioteca VYCGI - Erro de entrada/saida",
    "Biblioteca VYCGI - Comprimento do conteudo e invalido",
    "Biblioteca VYCGI - Tipo de conteudo e invalido",
    "Biblioteca VYCGI - Metodo requisitado e invalido",
    "Biblioteca VYCGI - Campo do formulario nao encontrado",
    "Biblioteca VYCGI - Comprimento do campo do formulario excede o maximo",
    "Biblioteca VYCGI - Nome do cookie e invalido",
    "Biblioteca VYCGI - Valor do cookie e invalido",
    "Biblioteca VYCGI - Expiracao do e invalido",
    "Biblioteca VYCGI - Caminho do cookie e invalido",
    "Biblioteca VYCGI - Dominio do cookie e invalido",
    "Biblioteca VYCGI - Seguranca do cookie e invalido",
    "Biblioteca VYCGI - Comprimento do cookie e invalido",
    "Biblioteca VYCGI - Cookie n&atilde;o encontrado",
    "Biblioteca VYCGI - Nao existe mais nenhum cookie",
    "Biblioteca VYCGI - Variavel de ambiente invalida",
    "Biblioteca VYCGI - Diretorio dos cookies nao informado",
    "Biblioteca VYCGI - Nome do cookie nao informado",
    "Biblioteca VYCGI - Verificacao do cookie falhou",
    "Biblioteca VYCGI - Destino pequeno demais para o texto",
    "Biblioteca VYCGI - Comprimento do conteudo excede o maximo",
    "Biblioteca VYCGI - Numero de campos do formulario excede o maximo",
};

// Writes one header line and leaves the block open, so that cookie lines can still follow before
// vyCgiEndHttpHeader closes it.
void vyCgiBeginHttpHeader(const char *contentType) noexcept {
  // A line end would let the text forge further header lines: such a type is refused, and
  // nothing is written, as with a refused cookie.
  if (contentType != nullptr && std::strpbrk(contentType, "\r\n") != nullptr)
    return;
  // Null is tested first, since the second test reads through the pointer. Both null and an empty
  // text select HTML.
  if (contentType == nullptr || *contentType == '\0') {
    std::fputs("Content-type: text/html\n", stdout);
  } else {
    std::printf("Content-type: %s\n", contentType);
  }
}

// The empty line ends the header block; whatever is printed afterwards belongs to the body, so
// every header line must come before this call.
void vyCgiEndHttpHeader(void) noexcept { std::fputs("\n", stdout); }

// Writes the body only, so the caller must have begun and ended the header first. The three texts
// are inserted as they stand: entities and markup in them take effect, and plain text must be
// escaped beforehand. Any of them may be null.
int vyCgiShowErrorPage(const char *title, const char *firstLine, const char *secondLine) noexcept {
  std::fputs("<html>\n", stdout);
  std::fputs("  <head>\n", stdout);
  std::fputs("    <title>\n", stdout);
  if (title != nullptr)
    std::printf("      %s\n", title);
  std::fputs("    </title>\n", stdout);
  std::fputs("  </head>\n", stdout);
  std::fputs("  <body>\n", stdout);
  // Without a title the heading is left out altogether, while the title element above stays,
  // empty.
  if (title != nullptr) {
    std::printf("    <center><strong><font size=\"+1\">%s<br><br></font></strong></center>\n", title);
  }
  std::fputs("      <table align=\"center\" border=\"0\">\n", stdout);
  // Each row depends on its own text alone, so a second line can appear without a first.
  if (firstLine != nullptr)
    std::printf("      <tr><td>%s</td></tr>\n", firstLine);
  if (secondLine != nullptr)
    std::printf("      <tr><td>%s</td></tr>\n", secondLine);
  std::fputs("</table>\n", stdout);
  std::fputs("  </body>\n", stdout);
  std::fputs("</html>\n", stdout);
  // The results of the writes are not examined, so this value says nothing about whether the page
  // reached the client.
  return vyCgiSuccess;
}

} // extern "C"

namespace vycgi {

// Writes its own header, so it must run before any other output; vyCgiInitialize calls it when
// loading the request fails, and the program should then add no page of its own.
void vyCgiShowErrorMessage(const char *functionName, int code) {
  // The range is checked before the table is read. A code such as -1 gets an empty text, but its
  // number still appears in the page as "(ERRO = -1)".
  const char *message = code >= 0 && code < VY_CGI_NUMBER_OF_ERROR_MESSAGES ? vyCgiHtmlErrorMessages[code] : "";
  std::fputs("Content-type: text/html\n", stdout);
  std::fputs("\n", stdout);
  std::fputs("<html>\n  <head>\n    <title>VY CGI - Erro</title>\n  </head>", stdout);
  std::fputs("\n", stdout);
  std::fputs("  <body>\n", stdout);
  std::fputs("    <center>\n", stdout);
  std::fputs("Erro na Biblioteca de ajuda na implementa&ccedil;&atilde;o VYCGI <br><br>\n", stdout);
  std::fputs("    </center>\n", stdout);
  std::printf("Fun&ccedil;&atilde;o: %s<br>\n", functionName);
  std::printf("%s (ERRO = %d) <br>\n", message, code);
  std::printf("Envie uma mensagem para <a href=\"mailto:%s\">%s</a> <br>\n", VY_CGI_CONTACT_ADDRESS,
              VY_CGI_CONTACT_ADDRESS);
  // The doubled percent sign is printf's escape and comes out as 100%; with fputs both signs would
  // be printed.
  std::printf("<hr width=\"100%%\" noshade> <br><br>\n");
  std::fputs("  </body>\n", stdout);
  std::fputs("</html>\n", stdout);
  // Pushes the page out of the stdio buffer at once, so it does not depend on how the program
  // ends.
  std::fflush(stdout);
}

} // namespace vycgi
