// Request parsing: environment table, Cookie header, form data, field and environment lookups.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "vyCgiBuildSettings.h"
#include "vyCgiInternal.h"
#include "vycgi.h"

extern "C" {

const char *const vyCgiEnvironmentVariablesNames[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES] = {
    "SERVER_SOFTWARE",
    "SERVER_NAME",
    "SERVER_PROTOCOL",
    "SERVER_PORT",
    "SERVER_ADDR",
    "SERVER_ADMIN",
    "SERVER_SIGNATURE",
    "DOCUMENT_ROOT",
    "GATEWAY_INTERFACE",
    "REQUEST_METHOD",
    "REQUEST_URL",
    "PATH_INFO",
    "PATH_TRANSLATED",
    "SCRIPT_FILENAME",
    "SCRIPT_NAME",
    "QUERY_STRING",
    "AUTH_TYPE",
    "REMOTE_HOST",
    "REMOTE_ADDR",
    "REMOTE_PORT",
    "REMOTE_USER",
    "REMOTE_IDENTITY",
    "CONTENT_TYPE",
    "CONTENT_LENGTH",
    "HTTP_ACCEPT",
    "HTTP_ACCEPT_CHARSET",
    "HTTP_ACCEPT_ENCODING",
    "HTTP_ACCEPT_LANGUAGE",
    "HTTP_USER_AGENT",
    "HTTP_REFERER",
    "HTTP_HOST",
    "HTTP_CONNECTION",
    "HTTP_COOKIE",
    "PATH",
};

const char *const vyCgiEnvironmentVariablesStrings[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES] = {
    "Software do Servidor",
    "Nome do Servidor",
    "Protocolo do Servidor",
    "Porta do Servidor",
    "Endere&ccedil;o do Servidor",
    "Administrador do Servidor",
    "Assinatura do Servidor",
    "Diret&oacute;rio Raiz dos Documentos",
    "Interface do Gateway",
    "M&eacute;todo Requerido",
    "URL Requerida",
    "Caminho da Informa&ccedil;&atilde;o",
    "Caminho Traduzido",
    "Nome do Arquivo do Script",
    "Nome do Script",
    "String de Query",
    "Tipo de Autentica&ccedil;&atilde;o",
    "M&aacute;quina Remota",
    "Endere&ccedil;o Remoto",
    "Porta Remota",
    "Usu&aacute;rio Remoto",
    "Identidade Remota",
    "Tipo do Conte&uacute;do",
    "Comprimento do Conte&uacute;do",
    "Tipos Myme Aceitos pelo HTTP",
    "Conjunto de Caracteres Aceitos",
    "Tipo de Codifica&ccedil;&atilde;ao Aceita",
    "Idioma Aceito",
    "Agente do Usu&aacute;rio HTTP",
    "Referencia do Usu&aacute;rio HTTP",
    "M&aacute;quina HTTP",
    "Conex&atilde;o HTTP",
    "Cookie HTTP",
    "Caminho",
};

const char *vyCgiEnvironmentVariablesValues[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES] = {};

int vyCgiContentLength = 0;
vyCgiFormEntryType *vyCgiFormEntryFirst = nullptr;
vyCgiFormEntryType *vyCgiFormEntryLast = nullptr;
vyCgiCookieType *vyCgiCookieFirst = nullptr;
vyCgiCookieType *vyCgiCookieNext = nullptr;
int browser = vyCgiBrowserOther;

}  // extern "C"

namespace {

constexpr unsigned serverSoftwareIndex = 0;
constexpr unsigned requestMethodIndex = 9;
constexpr unsigned queryStringIndex = 15;
constexpr unsigned contentTypeIndex = 22;
constexpr unsigned contentLengthIndex = 23;
constexpr unsigned userAgentIndex = 28;
constexpr unsigned cookieIndex = 32;

const char emptyText[] = "";

// The C records handed to programs point into these nodes; std::list keeps them in place.
struct FormEntryNode {
  std::string name;
  std::string value;
  vyCgiFormEntryType record{};
};

struct CookieNode {
  std::string name;
  std::string value;
  vyCgiCookieType record{};
};

std::list<FormEntryNode> formEntryNodes;
std::list<CookieNode> cookieNodes;

int vyCgiGetEnvironment(const char **slot, const char *name) {
  if (slot == nullptr || name == nullptr) return vyCgiUnrecoverableError;
  const char *value = std::getenv(name);
  *slot = value != nullptr ? value : emptyText;
  return vyCgiSuccess;
}

// Letters compare as in the POSIX locale whatever locale the program has set.
bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

int vyCgiStringCompareNoCase(const char *first, const char *second) {
  if (first == nullptr && second == nullptr) return 1;
  if (first == nullptr || second == nullptr) return 0;
  for (;; ++first, ++second) {
    const auto a = static_cast<unsigned char>(*first);
    const auto b = static_cast<unsigned char>(*second);
    if (isAsciiLetter(a) && isAsciiLetter(b)) {
      if (asciiLower(a) != asciiLower(b)) return 0;
    } else if (a != b) {
      return 0;
    }
    if (a == '\0') return 1;
  }
}

void appendFormEntry(std::string name, std::string value) {
  FormEntryNode &node = formEntryNodes.emplace_back();
  node.name = std::move(name);
  node.value = std::move(value);
  node.record.name = node.name.data();
  node.record.value = node.value.data();
  node.record.next = nullptr;
  if (vyCgiFormEntryLast != nullptr) {
    vyCgiFormEntryLast->next = &node.record;
  } else {
    vyCgiFormEntryFirst = &node.record;
  }
  vyCgiFormEntryLast = &node.record;
}

void prependCookie(std::string name, std::string value) {
  CookieNode &node = cookieNodes.emplace_back();
  node.name = std::move(name);
  node.value = std::move(value);
  node.record.name = node.name.data();
  node.record.value = node.value.data();
  node.record.next = vyCgiCookieFirst;
  vyCgiCookieFirst = &node.record;
}

// Quirks kept on purpose: a name runs to the next "=" even across a ";", and blanks are
// skipped only right after a ";".
void splitCookieHeader(std::string_view header) {
  std::size_t position = 0;
  std::size_t start = 0;
  while (position < header.size()) {
    while (position < header.size() && header[position] != '=') ++position;
    std::string name(header.substr(start, position - start));
    if (position < header.size()) ++position;
    start = position;
    while (position < header.size() && header[position] != ';') ++position;
    std::string value(header.substr(start, position - start));
    if (position < header.size()) ++position;
    while (position < header.size() && header[position] == ' ') ++position;
    start = position;
    prependCookie(std::move(name), std::move(value));
  }
}

constexpr std::array<unsigned char, 256> makeHexTable() {
  std::array<unsigned char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<unsigned char>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 10);
  return table;
}
constexpr std::array<unsigned char, 256> hexTable = makeHexTable();

std::string decodeFormText(std::string_view raw) {
  enum class State { normal, firstDigit, secondDigit };
  std::string decoded;
  decoded.reserve(raw.size());
  State state = State::normal;
  unsigned high = 0;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state) {
      case State::normal:
        if (c == '%') {
          state = State::firstDigit;
        } else if (c == '+') {
          decoded.push_back(' ');
        } else {
          decoded.push_back(c);
        }
        break;
      case State::firstDigit:
        high = hexTable[byte] * 16u;
        state = State::secondDigit;
        break;
      case State::secondDigit:
        decoded.push_back(static_cast<char>(high + hexTable[byte]));
        state = State::normal;
        break;
    }
  }
  // Programs read the value as a C text, which ends at the first zero byte.
  const std::size_t end = decoded.find('\0');
  if (end != std::string::npos) decoded.resize(end);
  return decoded;
}

// False when the data holds more fields than the build allows; the entries read so far stay.
bool parseFormData(std::string_view data) {
  std::size_t position = 0;
  long fields = 0;
  while (position < data.size()) {
    const std::size_t equals = data.find('=', position);
    if (equals == std::string_view::npos) return true;
    if (++fields > VY_CGI_MAXIMUM_FORM_FIELDS) return false;
    std::string name = decodeFormText(data.substr(position, equals - position));
    position = equals + 1;
    const std::size_t ampersand = data.find('&', position);
    const std::size_t valueEnd = ampersand == std::string_view::npos ? data.size() : ampersand;
    std::string value = decodeFormText(data.substr(position, valueEnd - position));
    appendFormEntry(std::move(name), std::move(value));
    if (ampersand == std::string_view::npos) return true;
    position = ampersand + 1;
  }
  return true;
}

// The whole text must be a decimal number that fits an int; anything else is refused.
bool parseContentLength(const char *text, int &length) {
  if (text == nullptr || *text == '\0') return false;
  long long value = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > INT_MAX) return false;
  }
  length = static_cast<int>(value);
  return true;
}

// The length is at most the build's maximum, so the buffer is taken whole at once; its pages
// cost memory only as the body fills them.
bool readRequestBody(std::size_t length, std::unique_ptr<char[]> &body) {
  body = std::make_unique_for_overwrite<char[]>(length);
  return std::fread(body.get(), 1, length, stdin) == length;
}

void forgetFormEntries() {
  vyCgiFormEntryFirst = nullptr;
  vyCgiFormEntryLast = nullptr;
  formEntryNodes.clear();
}

// Only a failed allocation while a list is built frees both lists; after any other failure the
// cookies stay for the caller to read.
vyCgiErrorType loadRequest() {
  vyCgiFreeResources();
  try {
    const char *cookieHeader = vyCgiEnvironmentVariablesValues[cookieIndex];
    if (*cookieHeader != '\0') splitCookieHeader(cookieHeader);
  } catch (const std::bad_alloc &) {
    vyCgiFreeResources();
    return vyCgiMemoryAllocationError;
  }
  vyCgiCookieNext = vyCgiCookieFirst;

  int length = 0;
  const bool lengthValid = parseContentLength(vyCgiEnvironmentVariablesValues[contentLengthIndex], length);
  vyCgiContentLength = lengthValid ? length : 0;

  std::unique_ptr<char[]> body;
  std::string_view formData;
  if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[requestMethodIndex], "post") != 0) {
    if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[contentTypeIndex],
                                 "application/x-www-form-urlencoded") == 0) {
      return vyCgiInvalidContentType;
    }
    if (!lengthValid || vyCgiContentLength == 0) return vyCgiInvalidContentLength;
    // Refused before a byte is read: the length alone decides.
    if (vyCgiContentLength > VY_CGI_MAXIMUM_BODY_SIZE) return vyCgiRequestBodyTooLarge;
    try {
      if (!readRequestBody(static_cast<std::size_t>(vyCgiContentLength), body)) {
        return vyCgiInputOutputError;
      }
    } catch (const std::bad_alloc &) {
      return vyCgiMemoryAllocationError;
    }
    formData = std::string_view(body.get(), static_cast<std::size_t>(vyCgiContentLength));
  } else {
    if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[requestMethodIndex], "get") == 0) {
      return vyCgiInvalidRequestMethod;
    }
    formData = vyCgiEnvironmentVariablesValues[queryStringIndex];
    vyCgiContentLength = formData.size() > static_cast<std::size_t>(INT_MAX)
                             ? INT_MAX
                             : static_cast<int>(formData.size());
  }

  try {
    if (!parseFormData(formData)) {
      forgetFormEntries();
      return vyCgiTooManyFormFields;
    }
  } catch (const std::bad_alloc &) {
    vyCgiFreeResources();
    return vyCgiMemoryAllocationError;
  }

  const char *userAgent = vyCgiEnvironmentVariablesValues[userAgentIndex];
  if (std::strstr(userAgent, "Lynx") != nullptr) {
    browser = vyCgiBrowserLynx;
  } else if (std::strstr(userAgent, "MSIE") != nullptr) {
    browser = vyCgiBrowserMsie;
  } else {
    browser = vyCgiBrowserOther;
  }
  return vyCgiSuccess;
}

vyCgiErrorType copyBounded(const char *text, char *destination, std::size_t destinationSize) {
  const std::size_t length = std::strlen(text);
  if (length >= destinationSize) {
    if (destinationSize > 0) destination[0] = '\0';
    return vyCgiDestinationTooSmall;
  }
  std::memcpy(destination, text, length + 1);
  return vyCgiSuccess;
}

const char *valueOrEmpty(unsigned index) {
  const char *value = vyCgiEnvironmentVariablesValues[index];
  return value != nullptr ? value : emptyText;
}

}  // namespace

namespace vycgi {

std::string environmentValue(unsigned index) { return valueOrEmpty(index); }

}  // namespace vycgi

extern "C" {

vyCgiErrorType vyCgiInitialize(int *outsideWebServer) noexcept {
  if (vyCgiGetEnvironment(&vyCgiEnvironmentVariablesValues[serverSoftwareIndex],
                          vyCgiEnvironmentVariablesNames[serverSoftwareIndex]) != vyCgiSuccess) {
    return vyCgiUnrecoverableError;
  }
  if (*vyCgiEnvironmentVariablesValues[serverSoftwareIndex] == '\0') {
    if (outsideWebServer != nullptr) *outsideWebServer = 1;
    return vyCgiSuccess;
  }
  if (outsideWebServer != nullptr) *outsideWebServer = 0;
  for (unsigned index = 1; index < VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES; ++index) {
    if (vyCgiGetEnvironment(&vyCgiEnvironmentVariablesValues[index],
                            vyCgiEnvironmentVariablesNames[index]) != vyCgiSuccess) {
      return vyCgiUnrecoverableError;
    }
  }

  const vyCgiErrorType result = loadRequest();
  if (result != vyCgiSuccess) vycgi::vyCgiShowErrorMessage("vyCgiInitialize", result);
  return result;
}

vyCgiFormEntryType *vyCgiFindFirstFormEntry(const char *name) noexcept {
  if (name == nullptr) return nullptr;
  for (vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next) {
    if (std::strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

vyCgiErrorType vyCgiGetFormStringNoNewLines(const char *name, char *destination,
                                            unsigned maximumLength) noexcept {
  if (destination == nullptr) return vyCgiUnrecoverableError;
  const vyCgiFormEntryType *entry = vyCgiFindFirstFormEntry(name);
  if (entry == nullptr) {
    destination[0] = '\0';
    return vyCgiFormFieldNotFound;
  }
  const std::size_t length = std::strlen(entry->value);
  if (length > maximumLength) {
    destination[0] = '\0';
    return vyCgiFormFieldTooLong;
  }
  std::memcpy(destination, entry->value, length + 1);
  return vyCgiSuccess;
}

vyCgiErrorType vyCgiGetEnvironmentVariableValue(unsigned index, char *destination) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES) return vyCgiInvalidEnvironmentVariable;
  if (destination == nullptr) return vyCgiUnrecoverableError;
  std::strcpy(destination, valueOrEmpty(index));
  return vyCgiSuccess;
}

vyCgiErrorType vyCgiGetEnvironmentVariableDescription(unsigned index, char *destination) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES) return vyCgiInvalidEnvironmentVariable;
  std::strcpy(destination, vyCgiEnvironmentVariablesStrings[index]);
  return vyCgiSuccess;
}

vyCgiErrorType vyCgiGetEnvironmentVariableValueBounded(unsigned index, char *destination,
                                                       size_t destinationSize) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES) return vyCgiInvalidEnvironmentVariable;
  if (destination == nullptr) return vyCgiUnrecoverableError;
  return copyBounded(valueOrEmpty(index), destination, destinationSize);
}

vyCgiErrorType vyCgiGetEnvironmentVariableDescriptionBounded(unsigned index, char *destination,
                                                             size_t destinationSize) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES) return vyCgiInvalidEnvironmentVariable;
  return copyBounded(vyCgiEnvironmentVariablesStrings[index], destination, destinationSize);
}

void vyCgiFreeResources(void) noexcept {
  vyCgiFormEntryFirst = nullptr;
  vyCgiFormEntryLast = nullptr;
  vyCgiCookieFirst = nullptr;
  vyCgiCookieNext = nullptr;
  formEntryNodes.clear();
  cookieNodes.clear();
}

}  // extern "C"
