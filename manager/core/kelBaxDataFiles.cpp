/*
 * Loads data files whole, cuts the text into lines, creates empty owner-only files and builds
 * strings from printf formats. The lines are views into the loaded string, so that string must
 * outlive them and stay unchanged while they are in use.
 */
#include "kelBaxDataFiles.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"

namespace {

// Reads an open file to its end.
kelBaxErrorType readDescriptor(int descriptor, std::string *content) {
  // Collected apart from content, so a read that fails halfway leaves the caller's string as it
  // was.
  std::string data;
  char chunk[8192];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    // A signal came before any byte was read, so nothing is lost by asking again.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return kelBaxCouldNotOpenFile;
    if (got == 0)
      break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  *content = std::move(data);
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxReadWholeFile(const std::string &fileName, std::string *content, bool *missing) {
  if (content == nullptr)
    return kelBaxNullPointer;
  if (missing != nullptr)
    *missing = false;
  const kelBaxDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    // Nothing since open has made a system call, so errno is still the one open set.
    if (missing != nullptr)
      *missing = errno == ENOENT;
    return kelBaxCouldNotOpenFile;
  }
  return readDescriptor(file.get(), content);
}

std::vector<std::string_view> KelBaxSplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    // The newline counts as part of its line: "a:1\nb" gives "a:1\n" and "b", and a final newline
    // starts no empty line after it.
    const std::size_t length = end == std::string_view::npos ? content.size() : end + 1;
    lines.push_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

std::string_view KelBaxRemoveNewline(std::string_view field) {
  if (!field.empty() && field.back() == '\n')
    field.remove_suffix(1);
  return field;
}

kelBaxErrorType KelBaxCreatePrivateFile(const std::string &fileName) {
  // O_EXCL makes the test for an existing file and the creation one step, so two runs cannot both
  // create it.
  kelBaxDescriptor file(open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!file.valid())
    return errno == EEXIST ? kelBaxOk : kelBaxCouldNotOpenFile;
  // The creation mode is subject to the umask.
  const bool private_ = fchmod(file.get(), S_IRUSR | S_IWUSR) == 0;
  const bool closed = file.close();
  if (!private_ || !closed) {
    // A file left behind would make the next call meet EEXIST and report success.
    unlink(fileName.c_str());
    return kelBaxCouldNotOpenFile;
  }
  return kelBaxOk;
}

std::string KelBaxFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  // Measures only, and uses up the copy, since a va_list cannot be walked twice.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (length > 0) {
    // One byte more for the terminating zero that vsnprintf writes, cut off again below.
    result.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(result.data(), result.size(), format, arguments);
    result.resize(static_cast<std::size_t>(length));
  }
  va_end(arguments);
  return result;
}
