#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "kelBaxCommandTable.h"

namespace {

// As a whole word: "\-\-unlock" inside "\-\-unlocking" does not count.
bool namesWord(const std::string &text, const std::string &word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if (end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end])))
      return true;
  }
  return false;
}

// Every command of the table has its long name, spelled exactly, in the page's list of spellings and
// in its commands section, so that a command added to the table cannot go undocumented.
TEST(kelBaxManualPage, NamesEveryLongOptionOfTheCommandTable) {
  std::ifstream file(KELBAX_MANUAL_PAGE);
  ASSERT_TRUE(file) << KELBAX_MANUAL_PAGE;
  std::ostringstream content;
  content << file.rdbuf();
  const std::string page = content.str();
  const std::size_t spellings = page.find(".SS Long option spellings");
  ASSERT_NE(spellings, std::string::npos);
  const std::string commands = page.substr(0, spellings);
  const std::string list = page.substr(spellings, page.find("\n.SH ", spellings) - spellings);
  for (const kelBaxCommandType &command : kelBaxCommands) {
    const std::string name = std::string("\\-\\-") + command.longName;
    EXPECT_TRUE(namesWord(list, name)) << command.longName;
    EXPECT_NE(commands.find(std::string(".BR \\-") + command.letter + " \", \" " + name + "\n"), std::string::npos)
        << command.longName;
  }
}

} // namespace
