// Request parsing: environment table, Cookie header, form data, field and environment lookups.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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

} // extern "C"

namespace {

constexpr unsigned serverSoftwareIndex = 0;
constexpr unsigned requestMethodIndex = 9;
constexpr unsigned queryStringIndex = 15;
constexpr unsigned contentTypeIndex = 22;
constexpr unsigned contentLengthIndex = 23;
constexpr unsigned userAgentIndex = 28;
constexpr unsigned cookieIndex = 32;

const char emptyText[] = "";

// The form data, decoded over itself (decoding never makes a text longer) into its names and
// values, each zero-terminated, and the records that point into it.
struct FormStore {
  std::unique_ptr<char[]> text;
  std::vector<vyCgiFormEntryType> records;
};

// The C records handed to programs point into these nodes; std::list keeps them in place.
struct CookieNode {
  std::string name;
  std::string value;
  vyCgiCookieType record{};
};

FormStore formStore;
std::list<CookieNode> cookieNodes;

int vyCgiGetEnvironment(const char **slot, const char *name) {
  if (slot == nullptr || name == nullptr)
    return vyCgiUnrecoverableError;
  const char *value = std::getenv(name);
  *slot = value != nullptr ? value : emptyText;
  return vyCgiSuccess;
}

// Letters compare as in the POSIX locale whatever locale the program has set.
bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int vyCgiStringCompareNoCase(const char *first, const char *second) {
  if (first == nullptr && second == nullptr)
    return 1;
  if (first == nullptr || second == nullptr)
    return 0;
  for (;; ++first, ++second) {
    const auto a = static_cast<unsigned char>(*first);
    const auto b = static_cast<unsigned char>(*second);
    if (isAsciiLetter(a) && isAsciiLetter(b)) {
      if (asciiLower(a) != asciiLower(b))
        return 0;
    } else if (a != b) {
      return 0;
    }
    if (a == '\0')
      return 1;
  }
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
    while (position < header.size() && header[position] != '=')
      ++position;
    std::string name(header.substr(start, position - start));
    if (position < header.size())
      ++position;
    start = position;
    while (position < header.size() && header[position] != ';')
      ++position;
    std::string value(header.substr(start, position - start));
    if (position < header.size())
      ++position;
    while (position < header.size() && header[position] == ' ')
      ++position;
    start = position;
    prependCookie(std::move(name), std::move(value));
  }
}

constexpr std::array<unsigned char, 256> makeHexTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = '0'; c <= '9'; ++c)
    table[c] = static_cast<unsigned char>(c - '0');
  for (unsigned c = 'A'; c <= 'F'; ++c)
    table[c] = static_cast<unsigned char>(c - 'A' + 10);
  for (unsigned c = 'a'; c <= 'f'; ++c)
    table[c] = static_cast<unsigned char>(c - 'a' + 10);
  return table;
}
constexpr std::array<unsigned char, 256> hexTable = makeHexTable();

unsigned char byteAt(const char *c) { return static_cast<unsigned char>(*c); }

// Eight bytes at a time: the runs between escapes move as whole words.
constexpr bool wordsWork = std::endian::native == std::endian::little;
constexpr std::uint64_t everyByte = 0x0101010101010101u;
constexpr std::uint64_t highBits = 0x8080808080808080u;
constexpr std::uint64_t lowBits = 0x7f7f7f7f7f7f7f7fu;

std::uint64_t loadWord(const char *at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void storeWord(char *at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The high bit of every byte of the word that is zero, and of no other byte.
std::uint64_t zeroBytes(std::uint64_t word) { return ~(((word & lowBits) + lowBits) | word) & highBits; }

// Every "+" of the word made a blank. A "+" decodes to a blank wherever it stands: as a byte of
// its own, and as a digit of an escape, where it counts 0 like a blank. So the bytes of the word
// past the run being decoded may change too, and still decode as before.
std::uint64_t blankPluses(std::uint64_t word) {
  const std::uint64_t pluses = (zeroBytes(word ^ (everyByte * '+')) >> 7) * 0xff;
  return word ^ (pluses & (everyByte * ('+' ^ ' ')));
}

// Decodes one byte-sized step at in (a plain byte, a "+" or an escape) to out; false for an
// escape cut off by the end of the text, which writes nothing.
bool decodeStep(char *&out, const char *&in, const char *end) {
  if (*in == '+') {
    *out++ = ' ';
    ++in;
  } else if (*in != '%') {
    *out++ = *in++;
  } else {
    if (end - in < 3)
      return false;
    *out++ = static_cast<char>(hexTable[byteAt(in + 1)] * 16u + hexTable[byteAt(in + 2)]);
    in += 3;
  }
  return true;
}

// Decodes the raw text from in to end into out, which is never ahead of in, and returns where
// the decoded text ends. Bytes from end up to limit may be read, and have their "+" blanked,
// but are not decoded. A zero byte from an escape ends the text for C readers, as it should.
char *decodeText(char *out, const char *in, const char *const end, const char *const limit) {
  while (in != end) {
    if (!wordsWork || limit - in < 8) {
      if (!decodeStep(out, in, end))
        break;
      continue;
    }
    const std::uint64_t word = blankPluses(loadWord(in));
    const auto left = static_cast<std::size_t>(end - in);
    std::uint64_t percents = zeroBytes(word ^ (everyByte * '%'));
    // Where the text ends inside the word, a mark there stands for a "%": the run stops at it.
    if (left < 8) {
      percents = (percents & ((std::uint64_t{1} << (8 * left)) - 1)) | (std::uint64_t{0x80} << (8 * left));
    }
    // Bytes up to the first "%", or all eight (no bit set gives 64).
    const auto run = static_cast<std::size_t>(std::countr_zero(percents)) / 8;
    // The whole word may be written where it lands on bytes already read, or on the same bytes
    // (then only "+" changes, harmlessly); else the run goes byte by byte.
    const auto gap = static_cast<std::size_t>(in - out);
    if (gap == 0 || gap + run >= 8) {
      storeWord(out, word);
      in += run;
      out += run;
    } else {
      const char *const runEnd = in + run;
      while (in != runEnd)
        decodeStep(out, in, end);
    }
    if (run == 8 || in == end)
      continue;
    // Escapes often come in a row.
    do {
      if (!decodeStep(out, in, end))
        return out;
    } while (in != end && *in == '%');
  }
  return out;
}

// Parses size bytes of data, followed by one spare byte, in place into the form store: every
// decoded name and value, zero-terminated, is written over the raw data from its start on.
// False when the data holds more fields than the build allows.
bool parseFormData(char *data, std::size_t size) {
  std::vector<vyCgiFormEntryType> &records = formStore.records;
  // Room for as many records as the data can hold (every field takes an "=" and, but for the last,
  // an "&"), up to the build's maximum: the list never moves while it grows, and the pages of room
  // left over are never touched.
  records.reserve(std::min(size / 2 + 1, static_cast<std::size_t>(VY_CGI_MAXIMUM_FORM_FIELDS)));
  const char *const end = data + size;
  const char *position = data;
  char *out = data;
  while (position != end) {
    const auto *const equals =
        static_cast<const char *>(std::memchr(position, '=', static_cast<std::size_t>(end - position)));
    if (equals == nullptr)
      break;
    if (records.size() >= static_cast<std::size_t>(VY_CGI_MAXIMUM_FORM_FIELDS))
      return false;
    char *const name = out;
    out = decodeText(out, position, equals, end);
    *out++ = '\0';
    const char *const rawValue = equals + 1;
    const auto *const ampersand =
        static_cast<const char *>(std::memchr(rawValue, '&', static_cast<std::size_t>(end - rawValue)));
    const char *const valueEnd = ampersand != nullptr ? ampersand : end;
    char *const value = out;
    out = decodeText(out, rawValue, valueEnd, end);
    // The last value may end at the very end of the data: its terminator takes the spare byte.
    *out++ = '\0';
    records.push_back(vyCgiFormEntryType{name, value, nullptr});
    if (ampersand == nullptr)
      break;
    position = ampersand + 1;
  }
  // Linked only now: the records no longer move.
  for (std::size_t i = 0; i + 1 < records.size(); ++i)
    records[i].next = &records[i + 1];
  if (!records.empty()) {
    vyCgiFormEntryFirst = &records.front();
    vyCgiFormEntryLast = &records.back();
  }
  return true;
}

// The whole text must be a decimal number that fits an int; anything else is refused.
bool parseContentLength(const char *text, int &length) {
  if (text == nullptr || *text == '\0')
    return false;
  long long value = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9')
      return false;
    value = value * 10 + (*c - '0');
    if (value > INT_MAX)
      return false;
  }
  length = static_cast<int>(value);
  return true;
}

// The length is at most the build's maximum, so the buffer is taken whole at once; its pages
// cost memory only as the body fills them. One spare byte follows for the last terminator.
bool readRequestBody(std::size_t length, std::unique_ptr<char[]> &body) {
  body = std::make_unique_for_overwrite<char[]>(length + 1);
  return std::fread(body.get(), 1, length, stdin) == length;
}

void forgetFormEntries() {
  vyCgiFormEntryFirst = nullptr;
  vyCgiFormEntryLast = nullptr;
  formStore = FormStore{};
}

// Only a failed allocation while a list is built frees both lists; after any other failure the
// cookies stay for the caller to read.
vyCgiErrorType loadRequest() {
  vyCgiFreeResources();
  try {
    const char *cookieHeader = vyCgiEnvironmentVariablesValues[cookieIndex];
    if (*cookieHeader != '\0')
      splitCookieHeader(cookieHeader);
  } catch (const std::bad_alloc &) {
    vyCgiFreeResources();
    return vyCgiMemoryAllocationError;
  }
  vyCgiCookieNext = vyCgiCookieFirst;

  int length = 0;
  const bool lengthValid = parseContentLength(vyCgiEnvironmentVariablesValues[contentLengthIndex], length);
  vyCgiContentLength = lengthValid ? length : 0;

  std::unique_ptr<char[]> formData;
  std::size_t size = 0;
  if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[requestMethodIndex], "post") != 0) {
    if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[contentTypeIndex],
                                 "application/x-www-form-urlencoded") == 0) {
      return vyCgiInvalidContentType;
    }
    if (!lengthValid || vyCgiContentLength == 0)
      return vyCgiInvalidContentLength;
    // Refused before a byte is read: the length alone decides.
    if (vyCgiContentLength > VY_CGI_MAXIMUM_BODY_SIZE)
      return vyCgiRequestBodyTooLarge;
    try {
      if (!readRequestBody(static_cast<std::size_t>(vyCgiContentLength), formData)) {
        return vyCgiInputOutputError;
      }
    } catch (const std::bad_alloc &) {
      return vyCgiMemoryAllocationError;
    }
    size = static_cast<std::size_t>(vyCgiContentLength);
  } else {
    if (vyCgiStringCompareNoCase(vyCgiEnvironmentVariablesValues[requestMethodIndex], "get") == 0) {
      return vyCgiInvalidRequestMethod;
    }
    const std::string_view query = vyCgiEnvironmentVariablesValues[queryStringIndex];
    vyCgiContentLength = query.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(query.size());
    // Decoded in a copy: the environment is not the library's to change.
    try {
      formData = std::make_unique_for_overwrite<char[]>(query.size() + 1);
    } catch (const std::bad_alloc &) {
      return vyCgiMemoryAllocationError;
    }
    std::memcpy(formData.get(), query.data(), query.size());
    size = query.size();
  }

  formStore.text = std::move(formData);
  try {
    if (!parseFormData(formStore.text.get(), size)) {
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
    if (destinationSize > 0)
      destination[0] = '\0';
    return vyCgiDestinationTooSmall;
  }
  std::memcpy(destination, text, length + 1);
  return vyCgiSuccess;
}

const char *valueOrEmpty(unsigned index) {
  const char *value = vyCgiEnvironmentVariablesValues[index];
  return value != nullptr ? value : emptyText;
}

} // namespace

namespace vycgi {

std::string environmentValue(unsigned index) { return valueOrEmpty(index); }

} // namespace vycgi

extern "C" {

vyCgiErrorType vyCgiInitialize(int *outsideWebServer) noexcept {
  if (vyCgiGetEnvironment(&vyCgiEnvironmentVariablesValues[serverSoftwareIndex],
                          vyCgiEnvironmentVariablesNames[serverSoftwareIndex]) != vyCgiSuccess) {
    return vyCgiUnrecoverableError;
  }
  if (*vyCgiEnvironmentVariablesValues[serverSoftwareIndex] == '\0') {
    if (outsideWebServer != nullptr)
      *outsideWebServer = 1;
    return vyCgiSuccess;
  }
  if (outsideWebServer != nullptr)
    *outsideWebServer = 0;
  for (unsigned index = 1; index < VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES; ++index) {
    if (vyCgiGetEnvironment(&vyCgiEnvironmentVariablesValues[index], vyCgiEnvironmentVariablesNames[index]) !=
        vyCgiSuccess) {
      return vyCgiUnrecoverableError;
    }
  }

  const vyCgiErrorType result = loadRequest();
  if (result != vyCgiSuccess)
    vycgi::vyCgiShowErrorMessage("vyCgiInitialize", result);
  return result;
}

vyCgiFormEntryType *vyCgiFindFirstFormEntry(const char *name) noexcept {
  if (name == nullptr)
    return nullptr;
  for (vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != nullptr; entry = entry->next) {
    if (std::strcmp(entry->name, name) == 0)
      return entry;
  }
  return nullptr;
}

vyCgiErrorType vyCgiGetFormStringNoNewLines(const char *name, char *destination, unsigned maximumLength) noexcept {
  if (destination == nullptr)
    return vyCgiUnrecoverableError;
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
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES)
    return vyCgiInvalidEnvironmentVariable;
  if (destination == nullptr)
    return vyCgiUnrecoverableError;
  std::strcpy(destination, valueOrEmpty(index));
  return vyCgiSuccess;
}

vyCgiErrorType vyCgiGetEnvironmentVariableDescription(unsigned index, char *destination) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES)
    return vyCgiInvalidEnvironmentVariable;
  std::strcpy(destination, vyCgiEnvironmentVariablesStrings[index]);
  return vyCgiSuccess;
}

vyCgiErrorType vyCgiGetEnvironmentVariableValueBounded(unsigned index, char *destination,
                                                       size_t destinationSize) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES)
    return vyCgiInvalidEnvironmentVariable;
  if (destination == nullptr)
    return vyCgiUnrecoverableError;
  return copyBounded(valueOrEmpty(index), destination, destinationSize);
}

vyCgiErrorType vyCgiGetEnvironmentVariableDescriptionBounded(unsigned index, char *destination,
                                                             size_t destinationSize) noexcept {
  if (index >= VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES)
    return vyCgiInvalidEnvironmentVariable;
  return copyBounded(vyCgiEnvironmentVariablesStrings[index], destination, destinationSize);
}

void vyCgiFreeResources(void) noexcept {
  vyCgiFormEntryFirst = nullptr;
  vyCgiFormEntryLast = nullptr;
  vyCgiCookieFirst = nullptr;
  vyCgiCookieNext = nullptr;
  formStore = FormStore{};
  cookieNodes.clear();
}

} // extern "C"
