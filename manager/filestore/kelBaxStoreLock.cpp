#include "kelBaxStoreLock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "kelBaxBuildSettings.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxRunPrivileges.h"

static_assert(kelBaxStoreLockTimeoutSeconds >= 1 && kelBaxStoreLockTimeoutSeconds <= 86400,
              "kelBaxStoreLockTimeoutSeconds must be from 1 to 86400");

namespace {

const char *waitNotice = nullptr;

// Locks this process holds exclusively: a reader inside a change already sees a whole state, and
// asking for the shared lock on a second descriptor would only wait for itself.
int exclusiveLocksHeld = 0;

// Locks of any mode this process holds or is taking, and the job-control signals the first one held
// that were not held already.
int locksHeld = 0;
sigset_t jobControlAdded;

// A run stopped from its terminal (Ctrl-Z, or a background read or write) while it holds the lock
// would stall every other run for as long as it stays stopped; its job-control signals wait until the
// last lock is gone. Hang-up and Ctrl-C still end it: the journal makes a death safe anywhere.
void holdJobControl() {
  if (locksHeld++ > 0)
    return;
  sigset_t jobControl;
  sigemptyset(&jobControl);
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&jobControl, signal);
  sigset_t previous;
  sigemptyset(&jobControlAdded);
  if (sigprocmask(SIG_BLOCK, &jobControl, &previous) != 0)
    return;
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU})
    if (sigismember(&previous, signal) == 0)
      sigaddset(&jobControlAdded, signal);
}

// Only what holdJobControl added: whatever else held signals meanwhile (a password check waiting out
// its delay, say) keeps them held.
void releaseJobControl() {
  if (--locksHeld > 0)
    return;
  sigprocmask(SIG_UNBLOCK, &jobControlAdded, nullptr);
}

volatile std::sig_atomic_t alarmRang = 0;
void onAlarm(int) { alarmRang = 1; }

// Strict decimal from 1 to 86400; 0 when the text is anything else.
unsigned parseSeconds(std::string_view text) {
  const std::optional<std::uint64_t> seconds = KelBaxParseOverride(text, text.size(), 86400);
  return seconds ? static_cast<unsigned>(*seconds) : 0;
}

// Arms the real-time timer to ring after seconds, and then every 50 ms: an alarm that rings before
// flock has begun to wait would otherwise be lost and leave the wait unbounded.
void armTimer(std::chrono::steady_clock::duration after) {
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(after).count();
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(microseconds / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
    timer.it_value.tv_usec = 1;
  timer.it_interval.tv_usec = 50000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// flock that gives up after the bound. The wait itself is a blocking flock, so the kernel queues
// the waiter fairly; the timer's signal (installed without SA_RESTART) interrupts it to print the
// notice and to end the wait.
kelBaxErrorType lockWithinBound(int descriptor, int operation) {
  if (flock(descriptor, operation | LOCK_NB) == 0)
    return kelBaxOk;
  if (errno != EWOULDBLOCK && errno != EINTR)
    return kelBaxCouldNotOpenFile;

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto bound = std::chrono::seconds(KelBaxGetStoreLockTimeoutSeconds());
  const auto noticeAt = std::chrono::seconds(kelBaxStoreWaitNoticeSeconds);
  struct sigaction handler {};
  struct sigaction previousHandler {};
  handler.sa_handler = onAlarm;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGALRM, &handler, &previousHandler);
  itimerval previousTimer{};
  getitimer(ITIMER_REAL, &previousTimer);

  bool noticed = false;
  kelBaxErrorType result = kelBaxStoreBusy;
  for (;;) {
    const auto elapsed = clock::now() - start;
    if (!noticed && elapsed >= noticeAt) {
      noticed = true;
      if (waitNotice != nullptr) {
        std::fprintf(stderr, "%s\n", waitNotice);
        std::fflush(stderr);
      }
    }
    if (elapsed >= bound)
      break;
    armTimer((!noticed && noticeAt < bound ? noticeAt : bound) - elapsed);
    alarmRang = 0;
    if (flock(descriptor, operation) == 0) {
      result = kelBaxOk;
      break;
    }
    if (errno != EINTR) {
      result = kelBaxCouldNotOpenFile;
      break;
    }
  }
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &previousHandler, nullptr);
  if (previousTimer.it_value.tv_sec != 0 || previousTimer.it_value.tv_usec != 0)
    setitimer(ITIMER_REAL, &previousTimer, nullptr);
  return result;
}

// The lock file, opened (and created, mode 0600) for locking; -1 with errno on failure. A shared
// lock needs no writing: where the file is there but cannot be opened for writing (a read-only data
// directory), it is opened for reading.
int openLockFile(const std::string &fileName, kelBaxStoreLockModeType mode) {
  int descriptor = open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (descriptor < 0 && mode == kelBaxSharedLock && (errno == EACCES || errno == EROFS))
    descriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0)
    return -1;
  // The creation mode is subject to the umask; the file holds nothing, but all data files are private.
  struct stat status {};
  if (fstat(descriptor, &status) != 0 ||
      ((status.st_mode & 07777) != (S_IRUSR | S_IWUSR) && fchmod(descriptor, S_IRUSR | S_IWUSR) != 0)) {
    close(descriptor);
    errno = EACCES;
    return -1;
  }
  return descriptor;
}

} // namespace

bool KelBaxStoreLockFileCanBeHad(const std::string &fileName) {
  struct stat status {};
  if (lstat(fileName.c_str(), &status) == 0)
    return true;
  if (errno != ENOENT)
    return false;
  const std::string directory = fileName.substr(0, fileName.rfind('/') + 1);
  return faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool KelBaxStoreLockHeldExclusively() noexcept { return exclusiveLocksHeld > 0; }

namespace {

kelBaxErrorType lockFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName) {
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxStoreLockFileName, *fileName);
}

} // namespace

void KelBaxSetStoreWaitNotice(const char *text) { waitNotice = text; }

unsigned KelBaxGetStoreLockTimeoutSeconds() {
  // A privileged run takes no bound from an environment its caller chose.
  if (!KelBaxIsPrivilegedRun())
    if (const char *value = std::getenv("KEL_BAX_STORE_LOCK_TIMEOUT"); value != nullptr)
      if (const unsigned seconds = parseSeconds(value); seconds != 0)
        return seconds;
  return static_cast<unsigned>(kelBaxStoreLockTimeoutSeconds);
}

kelBaxStoreLock::~kelBaxStoreLock() { release(); }

kelBaxErrorType kelBaxStoreLock::acquire(const kelBaxConfigurationOptionsType *configuration,
                                         kelBaxStoreLockModeType mode) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  if (held())
    return kelBaxOk;
  std::string fileName;
  if (const kelBaxErrorType code = lockFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  const int descriptor = openLockFile(fileName, mode);
  if (descriptor < 0)
    return kelBaxCouldNotOpenFile;
  // Held from before the lock is had, so that no stop can fall between the two; while it waits the
  // run can still be ended with Ctrl-C.
  holdJobControl();
  if (const kelBaxErrorType code = lockWithinBound(descriptor, mode == kelBaxSharedLock ? LOCK_SH : LOCK_EX);
      code != kelBaxOk) {
    close(descriptor);
    releaseJobControl();
    return code;
  }
  descriptor_ = descriptor;
  exclusive_ = mode == kelBaxExclusiveLock;
  if (exclusive_)
    ++exclusiveLocksHeld;
  return kelBaxOk;
}

void kelBaxStoreLock::release() noexcept {
  if (descriptor_ < 0)
    return;
  flock(descriptor_, LOCK_UN);
  close(descriptor_);
  descriptor_ = -1;
  if (exclusive_)
    --exclusiveLocksHeld;
  exclusive_ = false;
  releaseJobControl();
}
