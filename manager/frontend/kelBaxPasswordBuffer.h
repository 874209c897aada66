// A fixed buffer for a clear-text password: zero-filled at the start, wiped when it goes away, never
// copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string.h> // explicit_bzero

template <std::size_t Size> class kelBaxPasswordBufferType {
public:
  kelBaxPasswordBufferType() = default;
  kelBaxPasswordBufferType(const kelBaxPasswordBufferType &) = delete;
  kelBaxPasswordBufferType &operator=(const kelBaxPasswordBufferType &) = delete;
  ~kelBaxPasswordBufferType() { wipe(); }

  // Room for Size - 1 characters and the terminating zero byte.
  static constexpr std::size_t capacity() { return Size; }
  char *data() { return bytes_.data(); }
  const char *c_str() const { return bytes_.data(); }
  std::size_t length() const { return strnlen(bytes_.data(), Size); }
  bool empty() const { return bytes_[0] == '\0'; }

  // The compiler may not drop this store although the buffer is not read again.
  void wipe() { explicit_bzero(bytes_.data(), Size); }

private:
  std::array<char, Size> bytes_{};
};
