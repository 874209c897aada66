#include "mailMessageFormat.h"

#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

// Fixed English names: the header must not follow whatever locale a caller may have set.
constexpr const char *dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

std::string formatMailDate(std::time_t when) {
  std::tm utc{};
  if (gmtime_r(&when, &utc) == nullptr || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
    return "Thu, 01 Jan 1970 00:00:00 +0000";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", dayNames[utc.tm_wday], utc.tm_mday,
                monthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string makeMailMessageId(std::string_view domain) {
  std::random_device randomSource;
  unsigned long long unique = (static_cast<unsigned long long>(randomSource()) << 32) ^ randomSource();
  char text[96];
  std::snprintf(text, sizeof text, "<%lld.%ld.%016llx@", static_cast<long long>(std::time(nullptr)),
                static_cast<long>(getpid()), unique);
  std::string messageId = text;
  messageId.append(domain);
  messageId.push_back('>');
  return messageId;
}

bool formatMailHeaderBlock(std::string &headerBlock, std::string_view sender, std::string_view recipient,
                           std::string_view subject, std::string_view date, std::string_view messageId) {
  std::string oneLineSubject(subject);
  for (char &c : oneLineSubject) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  headerBlock.clear();
  headerBlock.append("From: ").append(sender).append("\r\n");
  headerBlock.append("To: ").append(recipient).append("\r\n");
  headerBlock.append("Subject: ").append(oneLineSubject).append("\r\n");
  headerBlock.append("Date: ").append(date).append("\r\n");
  headerBlock.append("Message-ID: ").append(messageId).append("\r\n");
  headerBlock.append("MIME-Version: 1.0\r\n");
  headerBlock.append("Content-Type: text/plain; charset=ISO-8859-1\r\n");
  headerBlock.append("Content-Transfer-Encoding: 8bit\r\n");
  return headerBlock.size() < mailLineBufferSize;
}

std::string encodeMailBody(std::string_view body) {
  std::string encoded;
  // Every byte becomes at most two, so the buffer never moves: a body may hold a temporary password,
  // and a reallocation would leave a copy behind that nobody wipes.
  encoded.reserve(2 * body.size() + 2);
  bool atLineStart = true;
  char previous = '\0';
  for (char c : body) {
    // CRLF, a bare LF and a bare CR each end one line: a CR alone on the wire is a line end to some
    // readers and not to others, so it could hide a line that begins with "." from the stuffing.
    if (c == '\n' && previous == '\r') {
      previous = c;
      continue;
    }
    if (c == '\r' || c == '\n') {
      encoded.append("\r\n");
      atLineStart = true;
      previous = c;
      continue;
    }
    if (atLineStart && c == '.') {
      encoded.push_back('.');
    }
    encoded.push_back(c);
    atLineStart = false;
    previous = c;
  }
  return encoded;
}

std::string_view mailEndMarker(std::string_view encodedBody) {
  bool endsLine =
      encodedBody.empty() || (encodedBody.size() >= 2 && encodedBody.substr(encodedBody.size() - 2) == "\r\n");
  return endsLine ? std::string_view(".\r\n") : std::string_view("\r\n.\r\n");
}
