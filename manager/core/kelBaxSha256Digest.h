// SHA-256 of a byte stream, for the backup manifest: the same digest sha256sum(1) prints, so that a
// copy can be checked with the tools every host has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class kelBaxSha256Digest {
public:
  kelBaxSha256Digest();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string finishHex();

private:
  void compress(const unsigned char *block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0; // bytes
};
