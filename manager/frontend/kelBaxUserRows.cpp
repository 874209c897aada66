#include "kelBaxUserRows.h"

#include <cstdint>
#include <cstring>

namespace {

// The decimal digits of value, written backwards from the end of room.
std::string_view decimal(std::uint64_t value, char (&room)[24]) {
  std::size_t at = sizeof room;
  do {
    room[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string_view(room + at, sizeof room - at);
}

} // namespace

void kelBaxUserRowPrinter::appendPadded(std::string_view text, std::size_t width) {
  // "%s" stops at a zero byte.
  if (const void *zero = std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char *>(zero) - text.data()));
  buffer_.append(text);
  if (text.size() < width)
    buffer_.append(width - text.size(), ' ');
}

void kelBaxUserRowPrinter::KelBaxPrintRow(const kelBaxUserLineView &account) {
  char room[24];
  // Rows are counted in an int, as "%2i" prints them; no file holds 2^31 accounts.
  const std::string_view number = decimal(static_cast<std::uint64_t>(++number_), room);
  if (number.size() < 2)
    buffer_.push_back(' ');
  buffer_.append(number);
  buffer_.append(". ");
  appendPadded(account.nickname, 20);
  appendPadded(account.name, 40);
  appendPadded(account.email, 40);
  appendPadded(decimal(account.profile, room), 2);
  buffer_.push_back('\n');
  if (buffer_.size() >= bufferSize)
    flush();
}

void kelBaxUserRowPrinter::flush() {
  if (!buffer_.empty())
    std::fwrite(buffer_.data(), 1, buffer_.size(), output_);
  buffer_.clear();
}
