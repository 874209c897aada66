// The rows of -s and -S are made by hand; they must be what "%2i. %-20s%-40s%-40s%-2llu\n" prints.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kelBaxUserRows.h"

namespace {

// The texts are std::string rather than char pointers so that they can hold zero bytes.
struct rowCase {
  const char *name;
  std::string nickname;
  std::string fullName;
  std::string email;
  std::uint64_t profile;
};

// Shows the case by its name in GoogleTest's messages.
void PrintTo(const rowCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

std::string printfRow(int number, const rowCase &c) {
  // c_str, as the rows were printed before: "%s" ends at a zero byte.
  char row[512];
  // The longest row of the cases below takes 130 bytes, so nothing is cut off. The cast makes the
  // argument fit "%llu" whatever type std::uint64_t is.
  std::snprintf(row, sizeof row, "%2i. %-20s%-40s%-40s%-2llu\n", number, c.nickname.c_str(), c.fullName.c_str(),
                c.email.c_str(), static_cast<unsigned long long>(c.profile));
  return row;
}

// Prints the cases the given number of times into a temporary file and returns the file's bytes.
std::string printedRows(const std::vector<rowCase> &cases, int repeat) {
  std::FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  {
    // The inner block destroys the printer before the file is measured; its destructor writes the
    // rows still in the buffer.
    kelBaxUserRowPrinter printer(file);
    for (int round = 0; round < repeat; ++round)
      for (const rowCase &c : cases) {
        kelBaxUserLineView view;
        view.nickname = c.nickname;
        view.name = c.fullName;
        view.email = c.email;
        view.profile = c.profile;
        printer.KelBaxPrintRow(view);
      }
    EXPECT_EQ(printer.rows(), repeat * static_cast<int>(cases.size()));
  }
  // After the last write the position is the end of the file, so it gives the size. It must be
  // taken before the rewind.
  std::string content(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(content.data(), 1, content.size(), file), content.size());
  std::fclose(file);
  return content;
}

class kelBaxUserRowPrinterTest : public ::testing::TestWithParam<rowCase> {};

// A row has at least 107 bytes, so 1200 rows make over 128,000 and pass the 65,536-byte limit
// midway. The numbers grow from one digit to four, past the padded width of two.
TEST_P(kelBaxUserRowPrinterTest, PrintsWhatPrintfPrints) {
  // Enough rows to pass the printer's buffer and the widths of the number column.
  const std::string printed = printedRows({GetParam()}, 1200);
  std::string expected;
  for (int number = 1; number <= 1200; ++number)
    expected += printfRow(number, GetParam());
  EXPECT_EQ(printed, expected);
}

// The explicit lengths keep the zero bytes, at which a plain literal would end: "ab\0cd" prints as
// "ab" and 18 blanks. Widths count bytes, so the four bytes of "a\xe7\xe3o" get 16 blanks.
INSTANTIATE_TEST_SUITE_P(Rows, kelBaxUserRowPrinterTest,
                         ::testing::Values(rowCase{"usual", "ana.silva", "Ana Maria Silva", "ana@example.org", 1},
                                           rowCase{"empty texts", "", "", "", 0},
                                           rowCase{"texts at their column widths", std::string(20, 'n'),
                                                   std::string(40, 'N'), std::string(40, 'e'), 12},
                                           rowCase{"texts wider than their columns", std::string(32, 'n'),
                                                   std::string(32, 'N') + "x", std::string(48, 'e'), 123},
                                           rowCase{"largest profile", "a", "b", "c", 18446744073709551615ULL},
                                           rowCase{"zero bytes", std::string("ab\0cd", 5), std::string("\0x", 2),
                                                   std::string("e\0", 2), 7},
                                           rowCase{"bytes above 127", "a\xe7\xe3o", "Jo\xe3o \xff", "\x80@x", 4}));

} // namespace
