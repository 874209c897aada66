#include "kelBaxWebPage.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Folds only ASCII letters, by adding 32 to a capital, so the result does not depend on the
// process locale.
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

// A weight "0" to "1" with at most three decimals, in thousandths.
std::optional<int> readWeight(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1'))
    return std::nullopt;
  int whole = text[0] - '0';
  int thousandths = 0;
  // At most five characters fit: the digit, the point and three decimals. A bare "1." passes too,
  // with no decimals to add.
  if (text.size() > 1) {
    if (text[1] != '.' || text.size() > 5)
      return std::nullopt;
    // The scale falls from 100 to 10 to 1, so "0.85" gives 800 + 50 = 850 and integer weights can
    // be compared exactly.
    int scale = 100;
    for (const char digit : text.substr(2)) {
      if (digit < '0' || digit > '9')
        return std::nullopt;
      thousandths += (digit - '0') * scale;
      scale /= 10;
    }
  }
  const int weight = whole * 1000 + thousandths;
  // A leading 1 allows only zeros after it: "1.5" makes 1500 and is refused.
  if (weight > 1000)
    return std::nullopt;
  return weight;
}

// The best range seen so far for one language. Starting at -1 keeps "not mentioned" below an
// explicit weight of 0.
struct languageWeightType {
  int weight = -1; // not asked for
  std::size_t position = 0;
};

} // namespace

// Walks the comma-separated ranges once and keeps, for Portuguese and English, the highest weight
// and where it stood. For "en;q=0.5,pt-PT;q=0.8" that leaves 500 at position 0 against 800 at
// position 1, so Portuguese is chosen.
kelBaxLanguageType KelBaxChooseWebLanguage(const char *acceptLanguage) {
  if (acceptLanguage == nullptr)
    return kelBaxEnglish;
  languageWeightType portuguese, english;
  std::string_view rest(acceptLanguage);
  for (std::size_t position = 0; !rest.empty(); ++position) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);

    const std::size_t semicolon = item.find(';');
    const std::string_view range = trimmed(item.substr(0, semicolon));
    // A range without a q parameter has full weight.
    int weight = 1000;
    bool readable = true;
    for (std::string_view parameters = semicolon == std::string_view::npos ? std::string_view{}
                                                                           : item.substr(semicolon + 1);
         !parameters.empty();) {
      const std::size_t next = parameters.find(';');
      const std::string_view parameter = trimmed(parameters.substr(0, next));
      parameters = next == std::string_view::npos ? std::string_view{} : parameters.substr(next + 1);
      if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        const std::optional<int> read = readWeight(parameter.substr(2));
        if (!read)
          readable = false;
        else
          weight = *read;
      }
    }
    // An unreadable weight drops the whole range instead of counting it as 1000; its position is
    // still used up.
    if (!readable)
      continue;
    // Only the part before the first hyphen counts, so "pt-BR" matches while "ptx" does not.
    const std::string_view primary = range.substr(0, range.find('-'));
    languageWeightType *language = equalsIgnoringCase(primary, "pt")   ? &portuguese
                                   : equalsIgnoringCase(primary, "en") ? &english
                                                                       : nullptr;
    // The strict comparison keeps the earlier position when a language repeats with the same
    // weight.
    if (language != nullptr && weight > language->weight) {
      language->weight = weight;
      language->position = position;
    }
  }
  // Covers both Portuguese not mentioned (-1) and refused with q=0, even when English is absent as
  // well.
  if (portuguese.weight <= 0)
    return kelBaxEnglish;
  if (portuguese.weight > english.weight ||
      (portuguese.weight == english.weight && portuguese.position < english.position))
    return kelBaxPortuguese;
  return kelBaxEnglish;
}

// Both quote characters are covered, so the result also fits inside a quoted attribute. Bytes of
// UTF-8 sequences pass through unchanged.
std::string KelBaxEscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : text)
    switch (character) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += character;
    }
  return escaped;
}

std::optional<std::string> KelBaxCapturePage(void (*page)()) {
  if (page == nullptr)
    return std::nullopt;
  return KelBaxCaptureOutput(page);
}

std::optional<std::string> KelBaxCaptureOutput(const std::function<void()> &write) {
  std::fflush(stdout);
  char *buffer = nullptr;
  std::size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  if (stream == nullptr)
    return std::nullopt;
  // glibc's stdout is a plain variable: the generated printf statements write where it points.
  FILE *const standardOutput = stdout;
  stdout = stream;
  write();
  stdout = standardOutput;
  const bool written = std::fclose(stream) == 0;
  const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (!written || owned == nullptr)
    return std::nullopt;
  return std::string(owned.get(), size);
}

// Copies the text between fields as it is and refuses the page if a field is unclosed or has no
// value given, so no half-filled page gets out.
std::optional<std::string> KelBaxFillPage(std::string_view page, const kelBaxPageFieldsType &fields) {
  std::string filled;
  filled.reserve(page.size());
  while (!page.empty()) {
    const std::size_t open = page.find("{{");
    if (open == std::string_view::npos) {
      filled += page;
      break;
    }
    filled += page.substr(0, open);
    const std::size_t close = page.find("}}", open + 2);
    if (close == std::string_view::npos)
      return std::nullopt;
    const std::string_view name = page.substr(open + 2, close - open - 2);
    const std::string *value = nullptr;
    for (const auto &[fieldName, fieldValue] : fields)
      if (fieldName == name) {
        value = &fieldValue;
        break;
      }
    if (value == nullptr)
      return std::nullopt;
    // The value goes straight to the output and the search resumes after the closing braces, so
    // braces typed into a value are never taken for a field.
    filled += KelBaxEscapeHtml(*value);
    page = page.substr(close + 2);
  }
  return filled;
}

std::optional<std::string> KelBaxFillPageWithRows(std::string_view page, const kelBaxPageFieldsType &fields,
                                                  std::string_view rowPage,
                                                  const std::vector<kelBaxPageFieldsType> &rows) {
  std::optional<std::string> filled = KelBaxFillPage(page, fields);
  // Looked for in the filled page: an escaped value can never hold a "<".
  constexpr std::string_view marker = "<!--rows-->";
  if (!filled || filled->find(marker) == std::string::npos)
    return std::nullopt;
  std::string list;
  for (const kelBaxPageFieldsType &row : rows) {
    const std::optional<std::string> filledRow = KelBaxFillPage(rowPage, row);
    if (!filledRow)
      return std::nullopt;
    list += *filledRow;
  }
  filled->replace(filled->find(marker), marker.size(), list);
  return filled;
}

std::string KelBaxWithText(std::string_view format, std::string_view value) {
  std::string filled(format);
  if (const std::size_t at = filled.find("%s"); at != std::string::npos)
    filled.replace(at, 2, value);
  return filled;
}
