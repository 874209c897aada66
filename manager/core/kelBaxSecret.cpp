/*
 * Stores a password as a length plus a buffer kept zero past that length, which wiping before each
 * assignment makes possible.
 */
#include "kelBaxSecret.h"

#include <cstring>
#include <string.h>

void KelBaxWipeMemory(void *memory, std::size_t size) noexcept { explicit_bzero(memory, size); }

kelBaxSecret::kelBaxSecret() noexcept : length_(0) { KelBaxWipeMemory(buffer_, sizeof buffer_); }

kelBaxSecret::kelBaxSecret(const kelBaxSecret &other) noexcept : kelBaxSecret() { assign(other.view()); }

kelBaxSecret &kelBaxSecret::operator=(const kelBaxSecret &other) noexcept {
  // assign wipes the buffer first, so copying a secret onto itself would erase the text before it
  // is read.
  if (this != &other)
    assign(other.view());
  return *this;
}

kelBaxSecret::~kelBaxSecret() { clear(); }

bool kelBaxSecret::assign(std::string_view text) noexcept {
  clear();
  if (text.size() > kelBaxCapacity)
    return false;
  std::memcpy(buffer_, text.data(), text.size());
  length_ = text.size();
  return true;
}

bool kelBaxSecret::append(char character) noexcept {
  if (length_ >= kelBaxCapacity)
    return false;
  // No terminator is written: the bytes past length_ are already zero, and with 256 characters
  // stored buffer_[256] still ends the text.
  buffer_[length_++] = character;
  return true;
}

void kelBaxSecret::clear() noexcept {
  KelBaxWipeMemory(buffer_, sizeof buffer_);
  length_ = 0;
}

bool operator==(const kelBaxSecret &left, const kelBaxSecret &right) noexcept { return left.view() == right.view(); }
