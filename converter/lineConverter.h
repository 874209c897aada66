// Turns the bytes of a page into the escaped text of C string literals, one per non-empty line.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace html2cgi {

// The statement written for each line is statementPrefix, the escaped line, statementSuffix:
// printf ("...");
inline constexpr std::string_view statementPrefix = "printf (\"";
inline constexpr std::string_view statementSuffix = "\");\n";

class LineConverter {
public:
    // Counted on the escaped line, so every escape takes two of these.
    static constexpr std::size_t maximumLineLength = 1024;

    enum class Result { ok, lineTooLong };

    // Consumes a block of the page; hands each finished non-empty line to emit(std::string_view).
    // After lineTooLong the converter must not be fed again.
    template <typename Emit>
    Result consume(std::span<const unsigned char> bytes, Emit&& emit);

    // Ends the page: a last line without a line feed is still a line.
    template <typename Emit>
    void finish(Emit&& emit);

private:
    std::array<char, maximumLineLength> line_{};
    std::size_t position_ = 0;
};

namespace detail {

// Bytes that are not simply copied into the line.
inline constexpr auto bytesNotCopied = [] {
    std::array<bool, 256> table{};
    for (const unsigned char byte : {'\r', '\n', '"', '\'', '\\', '%', '?'})
        table[byte] = true;
    return table;
}();

} // namespace detail

template <typename Emit>
LineConverter::Result LineConverter::consume(std::span<const unsigned char> bytes, Emit&& emit)
{
    std::size_t next = 0;
    while (next < bytes.size()) {
        // Ordinary text goes over in runs: pages are mostly that, and big.
        std::size_t end = next;
        while (end < bytes.size() && !detail::bytesNotCopied[bytes[end]])
            ++end;
        if (end != next) {
            const std::size_t count = end - next;
            if (count > maximumLineLength - position_)
                return Result::lineTooLong;
            std::memcpy(line_.data() + position_, bytes.data() + next, count);
            position_ += count;
            next = end;
            continue;
        }
        const unsigned char byte = bytes[next++];
        switch (byte) {
        case '\r':
            // Windows line ends must give the same statements as Unix ones.
            break;
        case '\n':
            if (position_ != 0) {
                emit(std::string_view(line_.data(), position_));
                position_ = 0;
            }
            break;
        case '%':
            // The literal is the format of printf: a bare % would start a conversion.
            if (maximumLineLength - position_ < 2)
                return Result::lineTooLong;
            line_[position_++] = '%';
            line_[position_++] = '%';
            break;
        case '?':
            // Two question marks in a row may start a trigraph, which ISO C modes would translate.
            if (position_ == 0 || line_[position_ - 1] != '?') {
                if (position_ == maximumLineLength)
                    return Result::lineTooLong;
                line_[position_++] = '?';
                break;
            }
            [[fallthrough]];
        case '"':
        case '\'':
        case '\\':
            // Quotes would end or garble the literal; a lone backslash would start an escape.
            if (maximumLineLength - position_ < 2)
                return Result::lineTooLong;
            line_[position_++] = '\\';
            line_[position_++] = static_cast<char>(byte);
            break;
        }
    }
    return Result::ok;
}

template <typename Emit>
void LineConverter::finish(Emit&& emit)
{
    if (position_ != 0) {
        emit(std::string_view(line_.data(), position_));
        position_ = 0;
    }
}

} // namespace html2cgi
