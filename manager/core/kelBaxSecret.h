// A clear-text password held in a fixed buffer that wipes itself.
#pragma once

#include <cstddef>
#include <string_view>

// No heap storage, so no reallocation can leave a stray copy behind; the whole buffer is zeroed on
// destruction and before every new content. There is deliberately no conversion to std::string and
// no stream output.
class kelBaxSecret {
public:
  // The longest text a secret holds: the size of the password and key fields.
  static constexpr std::size_t kelBaxCapacity = 256;

  kelBaxSecret() noexcept;
  kelBaxSecret(const kelBaxSecret &other) noexcept;
  kelBaxSecret &operator=(const kelBaxSecret &other) noexcept;
  ~kelBaxSecret();

  // Wipes the old content, then stores text. A text longer than the capacity is refused (false) and
  // the secret is left empty.
  bool assign(std::string_view text) noexcept;
  // Adds one character; false, with nothing stored, when the secret is full.
  bool append(char character) noexcept;
  void clear() noexcept;

  const char *c_str() const noexcept { return buffer_; }
  std::string_view view() const noexcept { return {buffer_, length_}; }
  std::size_t size() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }

  friend bool operator==(const kelBaxSecret &left, const kelBaxSecret &right) noexcept;

private:
  char buffer_[kelBaxCapacity + 1];
  std::size_t length_;
};

// Zeroes memory in a way the compiler may not drop as a dead store.
void KelBaxWipeMemory(void *memory, std::size_t size) noexcept;
