#include <gtest/gtest.h>

#include <string>

#include "kelBaxMachineListing.h"

namespace {

// Every byte comes out as JSON allows inside a string: itself when printable ASCII other than the
// quote and the backslash, these two after a backslash, anything else as a \u00XX escape of its value.
TEST(kelBaxMachineListing, EscapesEveryByteAsJsonRequires) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    std::string out;
    KelBaxAppendJsonString(out, std::string_view(&byte, 1));
    if (value == '"' || value == '\\') {
      EXPECT_EQ(out, std::string("\\") + byte) << value;
    } else if (value >= 0x20 && value < 0x7f) {
      EXPECT_EQ(out, std::string(1, byte)) << value;
    } else {
      ASSERT_EQ(out.size(), 6U) << value;
      EXPECT_EQ(out.substr(0, 4), "\\u00") << value;
      EXPECT_EQ(std::stoi(out.substr(4), nullptr, 16), value) << value;
    }
  }
}

TEST(kelBaxMachineListing, RefusesEveryFormatButTheTwo) {
  struct formatCase {
    const char *value;
    kelBaxErrorType code;
    kelBaxListingFormatType format;
  };
  const formatCase cases[] = {
      {"", kelBaxOk, kelBaxTableListing},
      {"tsv", kelBaxOk, kelBaxTsvListing},
      {"json", kelBaxOk, kelBaxJsonListing},
      {"TSV", kelBaxInvalidArgument, kelBaxTableListing},
      {"tsvx", kelBaxInvalidArgument, kelBaxTableListing},
      {"js", kelBaxInvalidArgument, kelBaxTableListing},
  };
  for (const formatCase &entry : cases) {
    kelBaxListingFormatType format = kelBaxTableListing;
    EXPECT_EQ(KelBaxParseListingFormat(entry.value, &format), entry.code) << entry.value;
    EXPECT_EQ(format, entry.format) << entry.value;
  }
}

} // namespace
