#include "lineConverter.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Processors that may have 32-byte vectors and a byte shuffle (AVX2) are asked at run time whether
// they do; the html2cgiSse2 test build leaves them out, so that the loop for the others is tested too.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(HTML2CGI_SSE2_ONLY)
#define HTML2CGI_EXPANDS 1
#include <immintrin.h>
#define HTML2CGI_WIDE __attribute__((target("avx2,popcnt")))
#else
#define HTML2CGI_EXPANDS 0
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
  for (const unsigned char byte :
       {static_cast<unsigned char>('"'), static_cast<unsigned char>('\''), static_cast<unsigned char>('\\')}) {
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
inline void classify16(const unsigned char *in, unsigned shift, StretchBytes &found) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  const auto mask = [bytes](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
  const auto bits = [shift](__m128i hits) { return static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) << shift; };
  found.lineFeeds |= bits(mask('\n'));
  found.carriageReturns |= bits(mask('\r'));
  found.questionMarks |= bits(mask('?'));
  found.escapedAlways |= bits(_mm_or_si128(_mm_or_si128(mask('"'), mask('\'')), _mm_or_si128(mask('\\'), mask('%'))));
}
#endif

inline StretchBytes classify(const unsigned char *in) {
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

// Bit i: the last byte stored up to byte i of the stretch is a question mark, given whether the last
// byte stored before the stretch is one (carry); carriage returns store nothing, so they do not part
// two question marks, while a line feed does.
inline std::uint32_t questionMarkStored(const StretchBytes &found, std::uint32_t carry) {
  std::uint32_t after = found.questionMarks;
  for (;;) {
    const std::uint32_t next = found.questionMarks | (found.carriageReturns & ((after << 1) | carry));
    if (next == after)
      return after;
    after = next;
  }
}

// The question marks of a stretch that follow a question mark. Leaves in afterQuestionMark whether
// the stretch's last stored byte is a question mark.
inline std::uint32_t secondQuestionMarks(const StretchBytes &found, bool &afterQuestionMark) {
  const std::uint32_t carry = afterQuestionMark ? 1 : 0;
  const std::uint32_t after = questionMarkStored(found, carry);
  afterQuestionMark = (after >> 31) != 0;
  return found.questionMarks & ((after << 1) | carry);
}

#if HTML2CGI_EXPANDS
// For each set of escaped bytes among eight (bit i for byte i), the order that takes an interleaved
// group (escape 0, byte 0, escape 1, byte 1, ...) to the bytes written: each byte, with its escape
// before it where it has one.
struct alignas(16) GroupOrder {
  std::array<unsigned char, 16> index{};
};

constexpr std::array<GroupOrder, 256> groupOrders = [] {
  std::array<GroupOrder, 256> orders{};
  for (unsigned escapes = 0; escapes < 256; ++escapes) {
    unsigned next = 0;
    for (unsigned byte = 0; byte < 16; ++byte)
      orders[escapes].index[byte] = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if ((escapes >> byte & 1) != 0)
        orders[escapes].index[next++] = static_cast<unsigned char>(2 * byte);
      orders[escapes].index[next++] = static_cast<unsigned char>(2 * byte + 1);
    }
  }
  return orders;
}();

// 32 times the byte, made once and hidden from the compiler: otherwise it rebuilds the value on every
// stretch, since the calls at line ends clobber every vector register, instead of keeping it or
// reading it back.
HTML2CGI_WIDE inline __m256i wideConstant(char byte) {
  __m256i bytes = _mm256_set1_epi8(byte);
  __asm__("" : "+x"(bytes));
  return bytes;
}

HTML2CGI_WIDE inline std::uint32_t hitBits(__m256i hits) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

// The order for a group of eight with these escapes.
HTML2CGI_WIDE inline __m128i order(unsigned escapes) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(groupOrders[escapes].index.data()));
}

#endif

} // namespace

// Pages are mostly runs of bytes copied as they stand: a stretch is classified at once, reading up
// to a stretch past its end (so the last bytes of a block go one by one, in consume). The bytes
// written for the others take no branch on which byte it is: on a page full of them that cannot be
// guessed.
struct StretchLoops {
  using Result = LineConverter::Result;
  static constexpr std::size_t stretch = LineConverter::stretch;

  static Result run(LineConverter &converter, const unsigned char *&in, const unsigned char *inEnd, char *&out,
                    bool &afterQuestionMark) {
#if HTML2CGI_EXPANDS
    static const bool expands = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (expands)
      return expand(converter, in, inEnd, out, afterQuestionMark);
#endif
    return copy(converter, in, inEnd, out, afterQuestionMark);
  }

  // Runs are copied a whole stretch at a time, whatever their length, and each other byte is
  // written where the run before it ends.
  static Result copy(LineConverter &converter, const unsigned char *&inRef, const unsigned char *inEnd, char *&outRef,
                     bool &afterQuestionMark) {
    // Kept in locals: the bytes written through out could otherwise alias the references.
    const unsigned char *in = inRef;
    char *out = outRef;
    bool after = afterQuestionMark;
    const Result result = copyStretches(converter, in, inEnd, out, after);
    inRef = in;
    outRef = out;
    afterQuestionMark = after;
    return result;
  }

  static Result copyStretches(LineConverter &converter, const unsigned char *&in, const unsigned char *inEnd,
                              char *&out, bool &afterQuestionMark) {
    while (inEnd - in >= static_cast<std::ptrdiff_t>(2 * stretch)) {
      const StretchBytes found = classify(in);
      std::uint32_t specials = found.lineFeeds | found.carriageReturns | found.questionMarks | found.escapedAlways;
      if (specials == 0) {
        std::memcpy(out, in, stretch);
        out += stretch;
        in += stretch;
        afterQuestionMark = false;
        // A plain run can be as long as the page: without this check it would outgrow the room.
        if (static_cast<std::size_t>(out - converter.text_) > LineConverter::maximumLineLength)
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
          if (static_cast<std::size_t>(out - converter.text_) > LineConverter::maximumLineLength)
            return Result::lineTooLong;
          if (!converter.endLine(out))
            return Result::writeFailed;
          out = converter.end_;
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
      if (static_cast<std::size_t>(out - converter.text_) > LineConverter::maximumLineLength)
        return Result::lineTooLong;
    }
    return Result::ok;
  }

#if HTML2CGI_EXPANDS
  // With a byte shuffle, each eight bytes of a stretch and their escapes are written at once,
  // whichever of them are escaped: the work per stretch does not depend on how many escapes it
  // holds. A line feed or carriage return ends the stretch there, and the next one starts just
  // after it.
  HTML2CGI_WIDE static Result expand(LineConverter &converter, const unsigned char *&inRef, const unsigned char *inEnd,
                                     char *&outRef, bool &afterQuestionMark) {
    const unsigned char *in = inRef;
    char *out = outRef;
    std::uint32_t carry = afterQuestionMark ? 1 : 0;
    Result result = Result::ok;
    const __m256i lineFeed = wideConstant('\n');
    const __m256i carriageReturn = wideConstant('\r');
    const __m256i questionMark = wideConstant('?');
    const __m256i quote = wideConstant('"');
    const __m256i apostrophe = wideConstant('\'');
    const __m256i backslash = wideConstant('\\');
    const __m256i percent = wideConstant('%');
    const __m256i backslashToPercent = wideConstant('\\' ^ '%');
    while (inEnd - in >= static_cast<std::ptrdiff_t>(2 * stretch)) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
      const __m256i percents = _mm256_cmpeq_epi8(bytes, percent);
      StretchBytes found;
      found.lineFeeds = hitBits(_mm256_cmpeq_epi8(bytes, lineFeed));
      found.carriageReturns = hitBits(_mm256_cmpeq_epi8(bytes, carriageReturn));
      found.questionMarks = hitBits(_mm256_cmpeq_epi8(bytes, questionMark));
      found.escapedAlways = hitBits(
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, apostrophe)),
                          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, backslash), percents)));
      // Without a question mark in the stretch or just before it, none is stored.
      const std::uint32_t stored = (found.questionMarks | carry) == 0 ? 0 : questionMarkStored(found, carry);
      const std::uint32_t escaped = found.escapedAlways | (found.questionMarks & ((stored << 1) | carry));
      carry = stored >> 31;
      const std::uint32_t breaks = found.lineFeeds | found.carriageReturns;

      // Each byte after its escape (a doubled percent sign, a backslash for the others), in
      // groups of eight: the lanes hold groups 0 and 2, then 1 and 3.
      const __m256i escapes = _mm256_xor_si256(backslash, _mm256_and_si256(percents, backslashToPercent));
      const __m256i evenGroups = _mm256_unpacklo_epi8(escapes, bytes);
      const __m256i oddGroups = _mm256_unpackhi_epi8(escapes, bytes);
      const unsigned escapes0 = escaped & 0xff;
      const unsigned escapes1 = escaped >> 8 & 0xff;
      const unsigned escapes2 = escaped >> 16 & 0xff;
      const unsigned escapes3 = escaped >> 24;
      const __m256i evenOrder = _mm256_inserti128_si256(_mm256_castsi128_si256(order(escapes0)), order(escapes2), 1);
      const __m256i oddOrder = _mm256_inserti128_si256(_mm256_castsi128_si256(order(escapes1)), order(escapes3), 1);
      const __m256i even = _mm256_shuffle_epi8(evenGroups, evenOrder);
      const __m256i odd = _mm256_shuffle_epi8(oddGroups, oddOrder);
      char *const written = out;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(even));
      out += 8 + __builtin_popcount(escapes0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(odd));
      out += 8 + __builtin_popcount(escapes1);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(even, 1));
      out += 8 + __builtin_popcount(escapes2);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(odd, 1));
      out += 8 + __builtin_popcount(escapes3);
      if (breaks != 0) {
        // Only the bytes before the first line feed or carriage return count; the next
        // stretch starts just after it, and writes over the rest.
        const auto count = static_cast<unsigned>(__builtin_ctz(breaks));
        out = written + count + __builtin_popcount(escaped & ((1u << count) - 1));
        in += count + 1;
        // A carriage return keeps what was stored before it, a line feed starts afresh.
        carry = stored >> count & 1;
        if (static_cast<std::size_t>(out - converter.text_) > LineConverter::maximumLineLength) {
          result = Result::lineTooLong;
          break;
        }
        if ((found.lineFeeds >> count & 1) != 0) {
          if (!converter.endLine(out)) {
            result = Result::writeFailed;
            break;
          }
          out = converter.end_;
        }
        continue;
      }
      in += stretch;
      // Checked once a stretch, as at every line end: the room reserved for a line holds what
      // a stretch may add.
      if (static_cast<std::size_t>(out - converter.text_) > LineConverter::maximumLineLength) {
        result = Result::lineTooLong;
        break;
      }
    }
    inRef = in;
    outRef = out;
    afterQuestionMark = carry != 0;
    return result;
  }

#endif
};

LineConverter::Result LineConverter::consume(std::span<const unsigned char> bytes) {
  if (text_ == nullptr && !openStatement())
    return Result::writeFailed;
  const unsigned char *in = bytes.data();
  const unsigned char *const inEnd = in + bytes.size();
  char *out = end_;
  bool afterQuestionMark = out[-1] == '?';

  const Result result = StretchLoops::run(*this, in, inEnd, out, afterQuestionMark);
  if (result != Result::ok)
    return result;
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

void LineConverter::finish() {
  if (text_ != nullptr && end_ != text_) {
    std::memcpy(end_, statementSuffix.data(), statementSuffix.size());
    output_.commit(end_ + statementSuffix.size());
  }
  text_ = end_ = nullptr;
}

bool LineConverter::endLine(char *out) {
  if (out == text_) {
    // Empty lines give no statement: the prefix already in place serves the next line.
    end_ = out;
    return true;
  }
  std::memcpy(out, statementSuffix.data(), statementSuffix.size());
  output_.commit(out + statementSuffix.size());
  return openStatement();
}

bool LineConverter::openStatement() {
  const std::span<char> room = output_.reserve(statementRoom);
  if (room.empty())
    return false;
  std::memcpy(room.data(), statementPrefix.data(), statementPrefix.size());
  text_ = end_ = room.data() + statementPrefix.size();
  return true;
}

} // namespace html2cgi
