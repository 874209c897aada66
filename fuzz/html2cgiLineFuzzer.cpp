// html2cgi's line conversion, fed in blocks of varying sizes, against a plain byte-by-byte reading
// of its rules: the same statements up to the same end.
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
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
// sign is doubled, quotes and the backslash get a backslash before them, and so does a question mark
// that follows one on its line (carriage returns aside), so that no trigraph forms; no escaped line
// may pass the limit.
outcome reference(std::string_view page) {
  constexpr std::size_t limit = html2cgi::LineConverter::maximumLineLength;
  outcome result;
  std::string line;
  char previous = 0;
  for (const char byte : page) {
    std::string stored;
    switch (byte) {
    case '\r':
      continue;
    case '\n':
      if (!line.empty())
        result.lines.push_back(line);
      line.clear();
      previous = 0;
      continue;
    case '%':
      stored = "%%";
      break;
    case '?':
      stored = previous == '?' ? "\\?" : "?";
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
    previous = byte;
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

  // The converter writes through a file, as it does in html2cgi: one in memory, read back whole.
  const int file = memfd_create("html2cgi-fuzz", MFD_CLOEXEC);
  if (file < 0)
    kelBaxFuzz::fail("no memory file for the converter's output");
  outcome converted;
  {
    html2cgi::BlockWriter output{html2cgi::UniqueFd(dup(file))};
    html2cgi::LineConverter converter(output);
    std::size_t offset = 0;
    while (offset < page.size()) {
      state = state * 1103515245u + 12345u;
      const std::size_t block = std::min<std::size_t>(1 + (state >> 16) % 2048, page.size() - offset);
      const auto result = converter.consume(page.subspan(offset, block));
      if (result == html2cgi::LineConverter::Result::writeFailed)
        kelBaxFuzz::fail("writing to a memory file failed");
      if (result == html2cgi::LineConverter::Result::lineTooLong) {
        converted.tooLong = true;
        break;
      }
      offset += block;
    }
    if (!converted.tooLong)
      converter.finish();
    if (!output.close())
      kelBaxFuzz::fail("closing the converter's output failed");
  }
  std::string written;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(file, chunk, sizeof chunk, at);
    if (got < 0)
      kelBaxFuzz::fail("reading the converter's output back failed");
    if (got == 0)
      break;
    written.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  close(file);
  // Every statement is the prefix, the escaped line and the suffix; the escaped line never holds a
  // bare quote, so the suffix ends it.
  std::string_view rest = written;
  while (!rest.empty()) {
    if (!rest.starts_with(html2cgi::statementPrefix))
      kelBaxFuzz::fail("a statement does not start with the prefix");
    rest.remove_prefix(html2cgi::statementPrefix.size());
    const std::size_t end = rest.find(html2cgi::statementSuffix);
    if (end == std::string_view::npos)
      kelBaxFuzz::fail("a statement has no suffix");
    converted.lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + html2cgi::statementSuffix.size());
  }

  const outcome expected = reference(kelBaxFuzz::text(data + 1, size - 1));
  if (converted.tooLong != expected.tooLong)
    kelBaxFuzz::fail("the converter and the reference disagree on a line being too long");
  if (converted.lines != expected.lines)
    kelBaxFuzz::fail("the converter and the reference give different statements");
  return 0;
}
