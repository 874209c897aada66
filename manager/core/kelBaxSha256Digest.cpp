/*
 * Hashes a byte stream in 64-byte blocks: update gathers bytes in buffer_ and hands every full
 * block to compress, which folds it into the eight words of state_. finishHex pads the rest,
 * appends the message length in bits, and writes state_ out as text. Between calls buffered_ stays
 * below 64, so pieces may be split anywhere without changing the digest.
 */
#include "kelBaxSha256Digest.h"

namespace {

constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// count must lie between 1 and 31: a count of 0 would shift left by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t rotateRight(std::uint32_t value, unsigned count) {
  return (value >> count) | (value << (32U - count));
}

} // namespace

kelBaxSha256Digest::kelBaxSha256Digest()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void kelBaxSha256Digest::compress(const unsigned char *block) {
  std::array<std::uint32_t, 64> schedule{};
  // Words are read big-endian whatever the host's byte order: 61 62 63 80 becomes 0x61626380. The
  // casts come before the shifts because a byte would otherwise be promoted to a signed int.
  for (std::size_t index = 0; index < 16; ++index)
    schedule[index] =
        static_cast<std::uint32_t>(block[4 * index]) << 24 | static_cast<std::uint32_t>(block[4 * index + 1]) << 16 |
        static_cast<std::uint32_t>(block[4 * index + 2]) << 8 | static_cast<std::uint32_t>(block[4 * index + 3]);
  for (std::size_t index = 16; index < 64; ++index) {
    const std::uint32_t early = schedule[index - 15];
    const std::uint32_t late = schedule[index - 2];
    const std::uint32_t sigma0 = rotateRight(early, 7) ^ rotateRight(early, 18) ^ (early >> 3);
    const std::uint32_t sigma1 = rotateRight(late, 17) ^ rotateRight(late, 19) ^ (late >> 10);
    schedule[index] = schedule[index - 16] + sigma0 + schedule[index - 7] + sigma1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (std::size_t index = 0; index < 64; ++index) {
    const std::uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t first = h + sum1 + choice + roundConstants[index] + schedule[index];
    const std::uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t second = sum0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and e needs d before d becomes c.
    h = g;
    g = f;
    f = e;
    e = d + first;
    d = c;
    c = b;
    b = a;
    a = first + second;
  }
  // Adding to the old state, modulo 2^32, chains the blocks, so they must be compressed in stream
  // order.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void kelBaxSha256Digest::update(std::string_view bytes) {
  length_ += bytes.size();
  for (const char character : bytes) {
    buffer_[buffered_++] = static_cast<unsigned char>(character);
    if (buffered_ == buffer_.size()) {
      compress(buffer_.data());
      buffered_ = 0;
    }
  }
}

std::string kelBaxSha256Digest::finishHex() {
  const std::uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // The length needs bytes 56 to 63. With 55 bytes pending the marker ends at 56 and one block is
  // enough; with 56 it ends at 57, so this block is zero-filled and the length goes into another.
  if (buffered_ > 56) {
    while (buffered_ < 64)
      buffer_[buffered_++] = 0;
    compress(buffer_.data());
    buffered_ = 0;
  }
  while (buffered_ < 56)
    buffer_[buffered_++] = 0;
  // shift is unsigned and could never fall below zero, hence the break after the lowest byte.
  for (unsigned shift = 56;; shift -= 8) {
    buffer_[buffered_++] = static_cast<unsigned char>(bits >> shift);
    if (shift == 0)
      break;
  }
  compress(buffer_.data());
  buffered_ = 0;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  // Four bits at a time from the top keeps leading zeros: 0x0000000a gives 0000000a.
  for (const std::uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4)
      hex.push_back(digits[(word >> shift) & 0xfU]);
  return hex;
}
