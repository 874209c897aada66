// The one lock of the data files.
#pragma once

#include <cstdint>
#include <string>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"

// Every change holds the lock exclusively, from its first read to its commit (through
// kelBaxStoreTransaction); commands that only read hold it shared while they read, so that they
// never see a commit half done. It is released when the object goes away, and by the kernel if the
// process dies. While a lock is held or awaited, the terminal's job-control signals (SIGTSTP,
// SIGTTIN, SIGTTOU) are blocked: they take effect once the last lock is released.
enum kelBaxStoreLockModeType : std::uint32_t {
  kelBaxExclusiveLock = 0,
  kelBaxSharedLock = 1,
};

class kelBaxStoreLock {
public:
  kelBaxStoreLock() = default;
  kelBaxStoreLock(const kelBaxStoreLock &) = delete;
  kelBaxStoreLock &operator=(const kelBaxStoreLock &) = delete;
  ~kelBaxStoreLock();

  // Waits until the lock can be had in mode: after kelBaxStoreWaitNoticeSeconds the wait notice (if
  // one is set) goes to standard error, and after KelBaxGetStoreLockTimeoutSeconds() the wait ends
  // with kelBaxStoreBusy (65). 1 without configuration; 2, 3 for a refused data directory; 29 when
  // the lock file cannot be opened (it is created with mode 0600) or locked. Acquiring a lock
  // already held by this object does nothing.
  kelBaxErrorType acquire(const kelBaxConfigurationOptionsType *configuration,
                          kelBaxStoreLockModeType mode = kelBaxExclusiveLock);
  void release() noexcept;
  bool held() const noexcept { return descriptor_ >= 0; }

private:
  int descriptor_ = -1;
  bool exclusive_ = false;
};

// Seconds of waiting before the notice is printed.
inline constexpr unsigned kelBaxStoreWaitNoticeSeconds = 2;

// The only text the core ever prints: the front end hands it over in the run's language, and a run
// that has to wait for the lock prints it (followed by a newline) on standard error. Null: silent.
// The text is borrowed and must outlive the run (catalog texts do).
void KelBaxSetStoreWaitNotice(const char *text);

// The bound on waiting for the lock: the build setting kelBaxStoreLockTimeoutSeconds, which an
// unprivileged run (real and effective ids equal) may replace with KEL_BAX_STORE_LOCK_TIMEOUT (1 to
// 86400 seconds) in its environment.
unsigned KelBaxGetStoreLockTimeoutSeconds();

// Whether this process holds the lock exclusively (an open transaction does).
bool KelBaxStoreLockHeldExclusively() noexcept;

// Whether the lock file fileName is there or can be made, judged with the run's effective ids (a
// privileged run's real ids cannot even reach the data directory).
bool KelBaxStoreLockFileCanBeHad(const std::string &fileName);
