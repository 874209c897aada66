// Shape checks for header values whose content changes from message to message.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

// "Tue, 02 Jan 2024 03:04:05 +0000"
inline bool isMailDate(std::string_view text) {
  static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::string_view shape = "Ddd, 00 Mmm 0000 00:00:00 +0000";
  if (text.size() != shape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    bool named = shape[i] == 'D' || shape[i] == 'd' || shape[i] == 'M' || shape[i] == 'm';
    // Digits must stand exactly where the shape has "0", and the other non-letter places must
    // match literally. Letter places only have to be free of digits here, since the two tables
    // below judge them: "Tue" from position 0 and "Jan" from position 8.
    if ((shape[i] == '0') != digit || (!digit && !named && text[i] != shape[i])) {
      return false;
    }
  }
  bool dayKnown = false;
  bool monthKnown = false;
  for (std::string_view day : days) {
    dayKnown = dayKnown || text.substr(0, 3) == day;
  }
  for (std::string_view month : months) {
    monthKnown = monthKnown || text.substr(8, 3) == month;
  }
  return dayKnown && monthKnown;
}

// "<unique@domain>" with a non-empty unique part free of brackets, blanks and "@".
inline bool isMessageIdAt(std::string_view text, std::string_view domain) {
  std::string tail = "@" + std::string(domain) + ">";
  if (text.size() < tail.size() + 2 || text.front() != '<' || text.substr(text.size() - tail.size()) != tail) {
    return false;
  }
  std::string_view unique = text.substr(1, text.size() - tail.size() - 1);
  return unique.find_first_of("<>@ \t\r\n") == std::string_view::npos;
}
