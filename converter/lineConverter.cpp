#include "lineConverter.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace html2cgi {

namespace {

// How each byte of a line is written; bytes not special are copied as they stand.
struct ByteTable {
    std::array<unsigned char, 256> special{}; // a line end, or a byte that is or may be escaped
    std::array<unsigned char, 256> always{};  // 1 where the byte is escaped wherever it stands
    std::array<std::array<char, 256>, 2> first{}; // the byte written first: itself, or when escaped its mark
    std::array<unsigned char, 256> width{};   // bytes it takes when not escaped
};

constexpr ByteTable byteTable = [] {
    ByteTable table;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        table.special[byte] = 0;
        table.always[byte] = 0;
        table.first[0][byte] = static_cast<char>(byte);
        table.first[1][byte] = 0;
        table.width[byte] = 1;
    }
    // Quotes would end or garble the literal; a lone backslash would start an escape.
    for (const unsigned char byte : {'"', '\'', '\\'}) {
        table.always[byte] = 1;
        table.first[1][byte] = '\\';
    }
    // The literal is the format of printf: a bare % would start a conversion.
    table.always['%'] = 1;
    table.first[1]['%'] = '%';
    // Two question marks in a row may start a trigraph, which ISO C modes would translate; the second
    // of them is escaped.
    table.first[1]['?'] = '\\';
    // Windows line ends must give the same statements as Unix ones.
    table.width['\r'] = 0;
    for (const unsigned char byte : {'\n', '\r', '"', '\'', '\\', '%', '?'})
        table.special[byte] = 1;
    return table;
}();

#if defined(__SSE2__)
// Bit i is set where byte i of the sixteen at in is special.
inline unsigned specialBytesOf16(const unsigned char* in)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto is = [bytes](char special) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(special)); };
    const __m128i lineEnds = _mm_or_si128(is('\n'), is('\r'));
    const __m128i quotes = _mm_or_si128(is('"'), is('\''));
    const __m128i others = _mm_or_si128(_mm_or_si128(is('\\'), is('%')), is('?'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lineEnds, quotes), others)));
}
#endif

// Bit i is set where byte i of the stretch at in is special.
inline std::uint32_t specialBytes(const unsigned char* in)
{
    static_assert(LineConverter::stretch == 32);
#if defined(__SSE2__)
    return specialBytesOf16(in) | specialBytesOf16(in + 16) << 16;
#else
    std::uint32_t hits = 0;
    for (std::size_t i = 0; i < LineConverter::stretch; ++i)
        hits |= std::uint32_t{byteTable.special[in[i]]} << i;
    return hits;
#endif
}

// Writes a special byte other than the line feed at out, just after the last byte of the line so far
// (or its statement's opening quote). Branch-free: on a page where such bytes are frequent, which of
// them comes next cannot be guessed.
inline char* writeSpecial(char* out, unsigned char byte)
{
    const bool escaped = (byteTable.always[byte] != 0) | ((byte == '?') & (out[-1] == '?'));
    out[0] = byteTable.first[escaped][byte];
    out[1] = static_cast<char>(byte);
    return out + byteTable.width[byte] + escaped;
}

} // namespace

LineConverter::Result LineConverter::consume(std::span<const unsigned char> bytes)
{
    if (text_ == nullptr && !openStatement())
        return Result::writeFailed;
    const unsigned char* in = bytes.data();
    const unsigned char* const inEnd = in + bytes.size();
    char* out = end_;

    // A stretch copies its runs a whole stretch at a time, reading up to a stretch past its own end:
    // the last bytes of the block go one by one.
    while (inEnd - in >= static_cast<std::ptrdiff_t>(2 * stretch)) {
        std::uint32_t specials = specialBytes(in);
        std::size_t done = 0;
        while (specials != 0) {
            const std::size_t at = static_cast<std::size_t>(__builtin_ctz(specials));
            specials &= specials - 1;
            std::memcpy(out, in + done, stretch);
            out += at - done;
            done = at + 1;
            const unsigned char byte = in[at];
            if (byte != '\n') {
                out = writeSpecial(out, byte);
                continue;
            }
            if (static_cast<std::size_t>(out - text_) > maximumLineLength)
                return Result::lineTooLong;
            if (!endLine(out))
                return Result::writeFailed;
            out = end_;
        }
        std::memcpy(out, in + done, stretch);
        out += stretch - done;
        in += stretch;
        // Checked once a stretch: the room reserved for a line holds what a stretch may add.
        if (static_cast<std::size_t>(out - text_) > maximumLineLength)
            return Result::lineTooLong;
    }
    for (; in != inEnd; ++in) {
        const unsigned char byte = *in;
        if (byte == '\n') {
            if (!endLine(out))
                return Result::writeFailed;
            out = end_;
            continue;
        }
        if (byteTable.special[byte] != 0) {
            out = writeSpecial(out, byte);
        } else {
            *out++ = static_cast<char>(byte);
        }
        if (static_cast<std::size_t>(out - text_) > maximumLineLength)
            return Result::lineTooLong;
    }
    end_ = out;
    return Result::ok;
}

void LineConverter::finish()
{
    if (text_ != nullptr && end_ != text_) {
        std::memcpy(end_, statementSuffix.data(), statementSuffix.size());
        output_.commit(end_ + statementSuffix.size());
    }
    text_ = end_ = nullptr;
}

bool LineConverter::endLine(char* out)
{
    if (out == text_) {
        // Empty lines give no statement: the prefix already in place serves the next line.
        end_ = out;
        return true;
    }
    std::memcpy(out, statementSuffix.data(), statementSuffix.size());
    output_.commit(out + statementSuffix.size());
    return openStatement();
}

bool LineConverter::openStatement()
{
    const std::span<char> room = output_.reserve(statementRoom);
    if (room.empty())
        return false;
    std::memcpy(room.data(), statementPrefix.data(), statementPrefix.size());
    text_ = end_ = room.data() + statementPrefix.size();
    return true;
}

} // namespace html2cgi
