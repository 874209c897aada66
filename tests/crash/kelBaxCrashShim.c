/* Preloaded into kelBax by the crash tests only. It counts the calls that change files (writes,
 * copies, syncs, renames, links, removals, mode changes) and, when KELBAX_CRASH_AT is N, raises
 * SIGKILL at the N-th of them, before it happens; with KELBAX_CRASH_PARTIAL set, a write (or copy)
 * chosen so is first done by half, as a kill in the middle of it would leave it. KELBAX_CRASH_COUNT_FILE receives the
 * number of calls of a run that ends by itself. KELBAX_FAIL_RENAME_TO makes the first rename onto
 * that file name (the last part of the path) fail with EIO. KELBAX_FAIL_AT=N makes the N-th counted
 * call fail instead, without doing anything, with the error KELBAX_FAIL_ERRNO names (EIO, ENOSPC,
 * ...); writes to the standard descriptors are left alone. KELBAX_FAIL_LINKS makes every hard link
 * fail with the error it names, as on a file system that has none. KELBAX_TOUCH_AT=N has another
 * writer append KELBAX_TOUCH_TEXT to the file KELBAX_TOUCH_FILE in place just before the N-th call,
 * without the store's lock. So that runs can be compared byte for
 * byte, getrandom gives a fixed stream (KELBAX_SHIM_SEED) and time() a fixed clock
 * (KELBAX_SHIM_TIME) when they are set. KELBAX_CALL_LOG names a file that receives one line per
 * counted call, in order: the call's name and the paths it acts on (a descriptor's as the kernel
 * names it at that moment), separated by tabs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long callCount;
static long crashAt = -1;
static int partial;
static const char *failRenameTo;
static int renameFailed;
static uint64_t randomState;
static int randomFixed;
static int callLog = -1;
static long failAt = -1;
static int failErrno = EIO;
static int linkErrno;
static long touchAt = -1;

static int errnoNamed(const char *name) {
  static const struct {
    const char *name;
    int value;
  } known[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EPERM", EPERM},   {"EOPNOTSUPP", EOPNOTSUPP},
               {"EXDEV", EXDEV}, {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EMLINK", EMLINK}};
  for (size_t index = 0; index < sizeof known / sizeof known[0]; ++index)
    if (strcmp(known[index].name, name) == 0)
      return known[index].value;
  return EIO;
}

static void settle(void) {
  static int done;
  if (done)
    return;
  done = 1;
  const char *value = getenv("KELBAX_CRASH_AT");
  if (value != NULL && *value != '\0')
    crashAt = strtol(value, NULL, 10);
  partial = getenv("KELBAX_CRASH_PARTIAL") != NULL;
  failRenameTo = getenv("KELBAX_FAIL_RENAME_TO");
  value = getenv("KELBAX_FAIL_AT");
  if (value != NULL && *value != '\0')
    failAt = strtol(value, NULL, 10);
  value = getenv("KELBAX_FAIL_ERRNO");
  if (value != NULL && *value != '\0')
    failErrno = errnoNamed(value);
  value = getenv("KELBAX_TOUCH_AT");
  if (value != NULL && *value != '\0')
    touchAt = strtol(value, NULL, 10);
  value = getenv("KELBAX_FAIL_LINKS");
  if (value != NULL && *value != '\0')
    linkErrno = errnoNamed(value);
  value = getenv("KELBAX_CALL_LOG");
  if (value != NULL && *value != '\0')
    callLog = (int)syscall(SYS_openat, AT_FDCWD, value, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  value = getenv("KELBAX_SHIM_SEED");
  if (value != NULL && *value != '\0') {
    randomState = strtoull(value, NULL, 10) * 0x9E3779B97F4A7C15ull + 1;
    randomFixed = 1;
  }
}

/* 1 when this call is the one to die at. */
static void touch(void) {
  const char *file = getenv("KELBAX_TOUCH_FILE");
  const char *text = getenv("KELBAX_TOUCH_TEXT");
  if (file == NULL || text == NULL)
    return;
  const int descriptor = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (descriptor < 0)
    return;
  syscall(SYS_write, descriptor, text, strlen(text));
  syscall(SYS_close, descriptor);
}

static int counted(void) {
  settle();
  ++callCount;
  if (callCount == touchAt)
    touch();
  return callCount == crashAt;
}

/* 1 when the call just counted is the one to fail (errno is set then). */
static int failing(void) {
  if (callCount != failAt)
    return 0;
  errno = failErrno;
  return 1;
}

/* One line of the call log, written straight to the kernel so that it is not itself a call. */
static void note(const char *call, const char *first, const char *second) {
  settle();
  if (callLog < 0)
    return;
  char line[8192];
  const int length = snprintf(line, sizeof line, "%s\t%s%s%s\n", call, first != NULL ? first : "",
                              second != NULL ? "\t" : "", second != NULL ? second : "");
  if (length > 0 && (size_t)length < sizeof line)
    syscall(SYS_write, callLog, line, (size_t)length);
}

static void noteDescriptor(const char *call, int descriptor) {
  settle();
  if (callLog < 0)
    return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  note(call, path, NULL);
}

/* A path relative to a directory descriptor, as the kernel names that directory at this moment. */
static const char *resolved(int directory, const char *name, char *path, size_t size) {
  if (name == NULL || name[0] == '/' || directory == AT_FDCWD)
    return name;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  const ssize_t length = readlink(link, path, size - 1);
  if (length <= 0)
    return name;
  snprintf(path + length, size - (size_t)length, "/%s", name);
  return path;
}

static void noteAt(const char *call, int firstDirectory, const char *first, int secondDirectory, const char *second) {
  settle();
  if (callLog < 0)
    return;
  char firstPath[4096];
  char secondPath[4096];
  note(call, resolved(firstDirectory, first, firstPath, sizeof firstPath),
       resolved(secondDirectory, second, secondPath, sizeof secondPath));
}

static void die(void) {
  raise(SIGKILL);
  _exit(137);
}

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

__attribute__((destructor)) static void reportCount(void) {
  const char *file = getenv("KELBAX_CRASH_COUNT_FILE");
  if (file == NULL || *file == '\0')
    return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", callCount);
  const int descriptor = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    syscall(SYS_write, descriptor, text, (size_t)length);
    syscall(SYS_close, descriptor);
  }
}

ssize_t write(int descriptor, const void *data, size_t size) {
  ssize_t (*real)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))next("write");
  if (counted()) {
    if (partial && size > 1)
      real(descriptor, data, size / 2);
    die();
  }
  if (descriptor > 2 && failing())
    return -1;
  noteDescriptor("write", descriptor);
  return real(descriptor, data, size);
}

/* The kernel's copy between files, which the users-file rewrite uses for its unchanged lines, is a
 * write like any other. */
ssize_t copy_file_range(int from, off_t *fromOffset, int to, off_t *toOffset, size_t size, unsigned int flags) {
  ssize_t (*real)(int, off_t *, int, off_t *, size_t, unsigned int) =
      (ssize_t(*)(int, off_t *, int, off_t *, size_t, unsigned int))next("copy_file_range");
  if (counted()) {
    if (partial && size > 1)
      real(from, fromOffset, to, toOffset, size / 2, flags);
    die();
  }
  if (failing())
    return -1;
  noteDescriptor("write", to);
  return real(from, fromOffset, to, toOffset, size, flags);
}

static int failsThisRename(const char *to) {
  if (failRenameTo == NULL || renameFailed)
    return 0;
  const char *last = strrchr(to, '/');
  if (strcmp(last != NULL ? last + 1 : to, failRenameTo) != 0)
    return 0;
  renameFailed = 1;
  errno = EIO;
  return 1;
}

static int refuseLink(void) {
  if (linkErrno == 0)
    return 0;
  errno = linkErrno;
  return 1;
}

#define KILL_BEFORE(type, name, parameters, arguments, logged, refused)                                                \
  type name parameters {                                                                                               \
    type(*real) parameters = (type(*) parameters)next(#name);                                                          \
    if (counted())                                                                                                     \
      die();                                                                                                           \
    if (failing() || refused)                                                                                          \
      return -1;                                                                                                       \
    logged;                                                                                                            \
    return real arguments;                                                                                             \
  }

/* Paths relative to a directory descriptor are logged whole. */
KILL_BEFORE(int, fsync, (int descriptor), (descriptor), noteDescriptor("fsync", descriptor), 0)
KILL_BEFORE(int, fdatasync, (int descriptor), (descriptor), noteDescriptor("fdatasync", descriptor), 0)
KILL_BEFORE(int, link, (const char *from, const char *to), (from, to), note("link", from, to), refuseLink())
KILL_BEFORE(int, linkat, (int fromDirectory, const char *from, int toDirectory, const char *to, int flags),
            (fromDirectory, from, toDirectory, to, flags), noteAt("linkat", fromDirectory, from, toDirectory, to),
            refuseLink())
KILL_BEFORE(int, unlink, (const char *name), (name), note("unlink", name, NULL), 0)
KILL_BEFORE(int, unlinkat, (int directory, const char *name, int flags), (directory, name, flags),
            noteAt("unlinkat", directory, name, AT_FDCWD, NULL), 0)
KILL_BEFORE(int, chmod, (const char *name, mode_t mode), (name, mode), note("chmod", name, NULL), 0)
KILL_BEFORE(int, fchmod, (int descriptor, mode_t mode), (descriptor, mode), noteDescriptor("fchmod", descriptor), 0)
KILL_BEFORE(int, fchmodat, (int directory, const char *name, mode_t mode, int flags), (directory, name, mode, flags),
            noteAt("fchmodat", directory, name, AT_FDCWD, NULL), 0)
KILL_BEFORE(int, renameat, (int fromDirectory, const char *from, int toDirectory, const char *to),
            (fromDirectory, from, toDirectory, to), noteAt("renameat", fromDirectory, from, toDirectory, to),
            failsThisRename(to))

int rename(const char *from, const char *to) {
  int (*real)(const char *, const char *) = (int (*)(const char *, const char *))next("rename");
  if (counted())
    die();
  if (failing() || failsThisRename(to))
    return -1;
  note("rename", from, to);
  return real(from, to);
}

ssize_t getrandom(void *buffer, size_t size, unsigned int flags) {
  settle();
  if (!randomFixed) {
    ssize_t (*real)(void *, size_t, unsigned int) = (ssize_t(*)(void *, size_t, unsigned int))next("getrandom");
    return real(buffer, size, flags);
  }
  unsigned char *bytes = buffer;
  for (size_t index = 0; index < size; ++index) {
    randomState ^= randomState << 13;
    randomState ^= randomState >> 7;
    randomState ^= randomState << 17;
    bytes[index] = (unsigned char)(randomState >> 24);
  }
  return (ssize_t)size;
}

time_t time(time_t *result) {
  const char *value = getenv("KELBAX_SHIM_TIME");
  time_t now;
  if (value != NULL && *value != '\0') {
    now = (time_t)strtoll(value, NULL, 10);
  } else {
    struct timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    now = clock.tv_sec;
  }
  if (result != NULL)
    *result = now;
  return now;
}
