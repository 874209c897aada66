#include "lineConverter.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace html2cgi {

namespace {

// What each byte of a line is, and what is written for it.
struct ByteTable {
    std::array<unsigned char, 256> escapedAlways{}; // 1 for bytes escaped wherever they stand
    std::array<std::array<char, 256>, 2> first{};   // the byte written first: itself, or its escape
};

constexpr ByteTable byteTable = [] {
    ByteTable table;
    // Filled explicitly: in a constant expression g++ 12 value-initialises arrays of a class
    // without its default member initialisers.
    for (std::size_t byte = 0; byte < 256; ++byte) {
        table.escapedAlways[byte] = 0;
        table.first[0][byte] = static_cast<char>(byte);
        table.first[1][byte] = 0;
    }
    // Quotes would end or garble the literal; a lone backslash would start an escape.
    for (const unsigned char byte : {'"', '\'', '\\'}) {
        table.escapedAlways[byte] = 1;
        table.first[1][byte] = '\\';
    }
    // The literal is the format of printf: a bare % would start a conversion.
    table.escapedAlways['%'] = 1;
    table.first[1]['%'] = '%';
    // Two question marks in a row may start a trigraph, which ISO C modes would translate; the second
    // of them is escaped.
    table.first[1]['?'] = '\\';
    return table;
}();

// The bytes of one stretch that are not simply copied, one bit per byte (bit i for byte i).
struct StretchBytes {
    std::uint32_t lineFeeds = 0;
    std::uint32_t carriageReturns = 0; // dropped: Windows line ends must give the same statements
    std::uint32_t questionMarks = 0;
    std::uint32_t escapedAlways = 0;
};

#if defined(__SSE2__)
inline void classify16(const unsigned char* in, unsigned shift, StretchBytes& found)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto mask = [bytes](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
    const auto bits = [shift](__m128i hits) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) << shift;
    };
    found.lineFeeds |= bits(mask('\n'));
    found.carriageReturns |= bits(mask('\r'));
    found.questionMarks |= bits(mask('?'));
    found.escapedAlways |=
        bits(_mm_or_si128(_mm_or_si128(mask('"'), mask('\'')), _mm_or_si128(mask('\\'), mask('%'))));
}
#endif

inline StretchBytes classify(const unsigned char* in)
{
    static_assert(LineConverter::stretch == 32);
    StretchBytes found;
#if defined(__SSE2__)
    classify16(in, 0, found);
    classify16(in + 16, 16, found);
#else
    for (unsigned i = 0; i < LineConverter::stretch; ++i) {
        const std::uint32_t bit = std::uint32_t{1} << i;
        found.lineFeeds |= in[i] == '\n' ? bit : 0;
        found.carriageReturns |= in[i] == '\r' ? bit : 0;
        found.questionMarks |= in[i] == '?' ? bit : 0;
        found.escapedAlways |= byteTable.escapedAlways[in[i]] != 0 ? bit : 0;
    }
#endif
    return found;
}

// The question marks of a stretch that follow a question mark, given whether the last byte stored
// before the stretch is one; carriage returns store nothing, so they do not part two question marks.
// Leaves in afterQuestionMark whether the stretch's last stored byte is a question mark.
inline std::uint32_t secondQuestionMarks(const StretchBytes& found, bool& afterQuestionMark)
{
    const std::uint32_t carry = afterQuestionMark ? 1 : 0;
    // Bit i: the last byte stored up to byte i is a question mark.
    std::uint32_t after = found.questionMarks;
    for (;;) {
        const std::uint32_t next = found.questionMarks | (found.carriageReturns & ((after << 1) | carry));
        if (next == after)
            break;
        after = next;
    }
    afterQuestionMark = (after >> 31) != 0;
    return found.questionMarks & ((after << 1) | carry);
}

} // namespace

LineConverter::Result LineConverter::consume(std::span<const unsigned char> bytes)
{
    if (text_ == nullptr && !openStatement())
        return Result::writeFailed;
    const unsigned char* in = bytes.data();
    const unsigned char* const inEnd = in + bytes.size();
    char* out = end_;
    bool afterQuestionMark = out[-1] == '?';

    // Pages are mostly runs of bytes copied as they stand: a stretch is classified at once, and its
    // runs are copied a whole stretch at a time, reading up to a stretch past its end (so the last
    // bytes of a block go one by one, below). The bytes written for the others take no branch on which
    // byte it is: on a page full of them that cannot be guessed.
    while (inEnd - in >= static_cast<std::ptrdiff_t>(2 * stretch)) {
        const StretchBytes found = classify(in);
        std::uint32_t specials =
            found.lineFeeds | found.carriageReturns | found.questionMarks | found.escapedAlways;
        if (specials == 0) {
            std::memcpy(out, in, stretch);
            out += stretch;
            in += stretch;
            afterQuestionMark = false;
            // A plain run can be as long as the page: without this check it would outgrow the room.
            if (static_cast<std::size_t>(out - text_) > maximumLineLength)
                return Result::lineTooLong;
            continue;
        }
        const std::uint32_t escaped = found.escapedAlways | secondQuestionMarks(found, afterQuestionMark);
        std::size_t done = 0;
        while (specials != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(specials));
            specials &= specials - 1;
            std::memcpy(out, in + done, stretch);
            out += at - done;
            done = at + 1;
            const unsigned char byte = in[at];
            if (byte == '\n') {
                if (static_cast<std::size_t>(out - text_) > maximumLineLength)
                    return Result::lineTooLong;
                if (!endLine(out))
                    return Result::writeFailed;
                out = end_;
                continue;
            }
            const std::uint32_t isEscaped = escaped >> at & 1;
            out[0] = byteTable.first[isEscaped][byte];
            out[1] = static_cast<char>(byte);
            out += 1 + isEscaped - (byte == '\r');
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
        if (byte == '\r')
            continue;
        if (byteTable.escapedAlways[byte] != 0 || (byte == '?' && out[-1] == '?'))
            *out++ = byteTable.first[1][byte];
        *out++ = static_cast<char>(byte);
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
