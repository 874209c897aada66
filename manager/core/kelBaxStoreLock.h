// The one lock of the data files.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// Lock file in the data directory; it is never removed, so every run locks the same file.
inline constexpr const char kelBaxStoreLockFileName[] = "kelBaxDataFiles.lock";

// An exclusive flock on the lock file. Every operation that changes a data file holds it from its
// first read to its last write and releases it before sending mail; readers take no lock, since
// every rewrite replaces a file whole. The lock is released when the object goes away, and by the
// kernel if the process dies.
class kelBaxStoreLock {
public:
  kelBaxStoreLock() = default;
  kelBaxStoreLock(const kelBaxStoreLock &) = delete;
  kelBaxStoreLock &operator=(const kelBaxStoreLock &) = delete;
  ~kelBaxStoreLock();

  // Waits until the lock is free. 1 without configuration; 2, 3 for a refused data directory; 29
  // when the lock file cannot be opened (it is created with mode 0600) or locked. Acquiring a lock
  // already held by this object does nothing.
  kelBaxErrorType acquire(const kelBaxConfigurationOptionsType *configuration);
  void release() noexcept;
  bool held() const noexcept { return descriptor_ >= 0; }

private:
  int descriptor_ = -1;
};
