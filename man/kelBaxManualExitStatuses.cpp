// Build tool: copies a configured manual page, putting the list of every exit status with its
// English text where the page has the marker line, so that the page and the catalog cannot drift.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "kelBaxErrors.h"

namespace {

constexpr std::string_view marker = ".\\\" kelBax exit statuses";

// A catalog text as roff running text: a backslash would start an escape, a leading "." or "'" a
// request.
std::string roffText(std::string_view text) {
  std::string result;
  if (!text.empty() && (text.front() == '.' || text.front() == '\''))
    result = "\\&";
  for (const char character : text) {
    if (character == '\\')
      result += "\\e";
    else if (character == '-')
      result += "\\-";
    else
      result += character;
  }
  return result;
}

// False when a code has no English text, which the page must not hide.
bool exitStatuses(std::string &list) {
  for (std::uint32_t code = 0; code < kelBaxNumberOfErrors; ++code) {
    const char *text = KelBaxGetCliErrorMessage(code, kelBaxEnglish);
    if (text == nullptr)
      return false;
    list += ".TP\n.B " + std::to_string(code) + "\n" + roffText(text) + "\n";
  }
  return true;
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc != 3) {
    std::cerr << "usage: kelBaxManualExitStatuses <configured page> <page>\n";
    return 2;
  }
  std::ifstream input(argv[1]);
  if (!input) {
    std::cerr << "kelBaxManualExitStatuses: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream page;
  bool placed = false;
  for (std::string line; std::getline(input, line);) {
    if (line == marker) {
      std::string list;
      if (!exitStatuses(list)) {
        std::cerr << "kelBaxManualExitStatuses: a code has no English text\n";
        return 1;
      }
      page << list;
      placed = true;
    } else {
      page << line << '\n';
    }
  }
  if (!placed) {
    std::cerr << "kelBaxManualExitStatuses: " << argv[1] << " has no line \"" << marker << "\"\n";
    return 1;
  }
  std::ofstream output(argv[2], std::ios::trunc);
  output << page.str();
  output.close();
  if (!output) {
    std::cerr << "kelBaxManualExitStatuses: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
