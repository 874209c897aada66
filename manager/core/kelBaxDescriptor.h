// File descriptors the RAII way, and the read and write loops every reader and writer of the core
// shares.
#pragma once

#include <string>
#include <string_view>

#include "kelBaxErrors.h"

// Owns one open file descriptor and closes it when it goes away.
class kelBaxDescriptor {
public:
  kelBaxDescriptor() noexcept = default;
  explicit kelBaxDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  kelBaxDescriptor(const kelBaxDescriptor &) = delete;
  kelBaxDescriptor &operator=(const kelBaxDescriptor &) = delete;
  kelBaxDescriptor(kelBaxDescriptor &&other) noexcept : descriptor_(other.release()) {}
  kelBaxDescriptor &operator=(kelBaxDescriptor &&other) noexcept;
  ~kelBaxDescriptor() { static_cast<void>(close()); }

  int get() const noexcept { return descriptor_; }
  bool valid() const noexcept { return descriptor_ >= 0; }
  // The descriptor, no longer owned.
  int release() noexcept;
  // Closes it now; false when close reports a failure (on some file systems, a late write error).
  // Closing an invalid descriptor succeeds.
  bool close() noexcept;
  // Owns descriptor instead, closing the one held.
  void reset(int descriptor = -1) noexcept;

private:
  int descriptor_ = -1;
};

// Writes all of text to descriptor, going on after partial writes and interruptions; false on any
// other failure.
bool KelBaxWriteAll(int descriptor, std::string_view text);

// The whole file; kelBaxCouldNotOpenFile (29) when it cannot be opened or read. missing, when
// given, tells whether the failure was that the file does not exist.
kelBaxErrorType KelBaxReadWholeFile(const std::string &fileName, std::string *content, bool *missing = nullptr);
