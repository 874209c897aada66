// A clear-text password held in a fixed buffer that wipes itself.
#pragma once

#include <cstddef>
#include <string>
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

// A text that carries a secret for a while (a mail body around a temporary password or a key): its
// room is reserved once, so that no reallocation leaves a copy behind, and all of it is wiped when
// the text goes away. Appending past the room given is the caller's fault.
class kelBaxWipedText {
public:
  explicit kelBaxWipedText(std::size_t room) { text_.reserve(room); }
  kelBaxWipedText(const kelBaxWipedText &) = delete;
  kelBaxWipedText &operator=(const kelBaxWipedText &) = delete;
  ~kelBaxWipedText() {
    text_.resize(text_.capacity());
    KelBaxWipeMemory(text_.data(), text_.size());
  }

  kelBaxWipedText &append(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  const std::string &text() const noexcept { return text_; }

private:
  std::string text_;
};

// Wipes a secret on every way out of a scope.
class kelBaxWipeOnExit {
public:
  explicit kelBaxWipeOnExit(kelBaxSecret &secret) noexcept : secret_(secret) {}
  kelBaxWipeOnExit(const kelBaxWipeOnExit &) = delete;
  kelBaxWipeOnExit &operator=(const kelBaxWipeOnExit &) = delete;
  ~kelBaxWipeOnExit() { secret_.clear(); }

private:
  kelBaxSecret &secret_;
};
