#include "kelBaxTextFormat.h"

#include <cstdarg>
#include <cstdio>

std::string KelBaxFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (length > 0) {
    result.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(result.data(), result.size(), format, arguments);
    result.resize(static_cast<std::size_t>(length));
  }
  va_end(arguments);
  return result;
}
