// The message as it goes on the wire after DATA: header block, body in SMTP form, end marker.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// Every command line and the header block must fit this many bytes with a terminating zero byte.
inline constexpr std::size_t mailLineBufferSize = 5120;

// "Date" value in the form mail readers expect, for example "Tue, 02 Jan 2024 03:04:05 +0000".
std::string formatMailDate(std::time_t when);

// A fresh "<...@domain>" value for Message-ID.
std::string makeMailMessageId(std::string_view domain);

// The header block, each line ended by CRLF, without the empty line that ends it. Line breaks in
// the subject become blanks so that it cannot start header lines of its own. False when the block
// does not fit mailLineBufferSize.
bool formatMailHeaderBlock(std::string &headerBlock, std::string_view sender, std::string_view recipient,
                           std::string_view subject, std::string_view date, std::string_view messageId);

// The body in SMTP form: CRLF, a bare "\n" and a bare "\r" each become one CRLF, and a line that
// begins with "." gets one more.
std::string encodeMailBody(std::string_view body);

// The marker that ends the data after the given encoded body: ".\r\n" when the body already ends
// a line (or is empty, right after the header block's empty line), "\r\n.\r\n" otherwise, so the
// message arrives without an extra empty line.
std::string_view mailEndMarker(std::string_view encodedBody);
