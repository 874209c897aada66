// html2cgi's line conversion, fed in blocks of varying sizes, against a plain byte-by-byte reading
// of its rules: the same statements up to the same end.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelBaxFuzzSupport.h"
#include "lineConverter.h"

namespace {

struct outcome {
  std::vector<std::string> lines;
  bool tooLong = false;
};

// One byte at a time: a carriage return is dropped, a line feed ends a non-empty line, a percent
// sign is doubled, quotes and the backslash get a backslash before them; no escaped line may pass
// the limit.
outcome reference(std::string_view page) {
  constexpr std::size_t limit = html2cgi::LineConverter::maximumLineLength;
  outcome result;
  std::string line;
  for (const char byte : page) {
    std::string stored;
    switch (byte) {
    case '\r':
      continue;
    case '\n':
      if (!line.empty())
        result.lines.push_back(line);
      line.clear();
      continue;
    case '%':
      stored = "%%";
      break;
    case '"':
    case '\'':
    case '\\':
      stored = std::string("\\") + byte;
      break;
    default:
      stored = std::string(1, byte);
    }
    if (line.size() + stored.size() > limit) {
      result.tooLong = true;
      return result;
    }
    line += stored;
  }
  if (!line.empty())
    result.lines.push_back(line);
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses the block sizes, so that runs and escapes meet block ends everywhere.
  std::uint32_t state = data[0] + 1u;
  const std::span<const unsigned char> page(data + 1, size - 1);

  outcome converted;
  html2cgi::LineConverter converter;
  const auto emit = [&converted](std::string_view line) { converted.lines.emplace_back(line); };
  std::size_t offset = 0;
  while (offset < page.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t block = std::min<std::size_t>(1 + (state >> 16) % 2048, page.size() - offset);
    if (converter.consume(page.subspan(offset, block), emit) == html2cgi::LineConverter::Result::lineTooLong) {
      converted.tooLong = true;
      break;
    }
    offset += block;
  }
  if (!converted.tooLong)
    converter.finish(emit);

  const outcome expected = reference(kelBaxFuzz::text(data + 1, size - 1));
  if (converted.tooLong != expected.tooLong)
    kelBaxFuzz::fail("the converter and the reference disagree on a line being too long");
  if (converted.lines != expected.lines)
    kelBaxFuzz::fail("the converter and the reference give different statements");
  return 0;
}
