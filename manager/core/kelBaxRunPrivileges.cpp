#include "kelBaxRunPrivileges.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxBuildSettings.h"

namespace {

struct runStateType {
  kelBaxRunCallerType caller;
  bool started = false;
};

runStateType &state() {
  static runStateType run;
  return run;
}

// The program file itself tells: root running the installed program has equal ids, yet must act as
// the account like everyone else, while a build-tree copy run by root in a test stays his own.
bool programFileIsSetId() {
  struct stat status {};
  return stat("/proc/self/exe", &status) == 0 && (status.st_mode & (S_ISUID | S_ISGID)) != 0;
}

bool idsAre(uid_t user, gid_t group) {
  uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
  gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
  return getresuid(&realUser, &effectiveUser, &savedUser) == 0 &&
         getresgid(&realGroup, &effectiveGroup, &savedGroup) == 0 && realUser == user && effectiveUser == user &&
         savedUser == user && realGroup == group && effectiveGroup == group && savedGroup == group;
}

// Every change of ids may make the process dumpable again (the kernel's suid_dumpable setting).
kelBaxErrorType keepUndumpable() { return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? kelBaxOk : kelBaxPermissionDenied; }

// From root to the account's effective and saved ids, the caller's real ones kept; no group of the
// caller's (nor root's) stays.
kelBaxErrorType leaveRoot(const kelBaxRunCallerType &caller) {
  const passwd *account = getpwnam(kelBaxSystemUser);
  if (account == nullptr)
    return kelBaxSetupNeeded;
  // An account that is root would make every caller root.
  if (account->pw_uid == 0)
    return kelBaxPermissionDenied;
  const uid_t user = account->pw_uid;
  const gid_t group = account->pw_gid;
  // The groups first: once the user id is given up, they could no longer be changed.
  if (setgroups(0, nullptr) != 0 || setresgid(caller.gid, group, group) != 0 || setresuid(caller.uid, user, user) != 0)
    return kelBaxPermissionDenied;
  uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
  gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
  if (getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
      getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || realUser != caller.uid || effectiveUser != user ||
      savedUser != user || realGroup != caller.gid || effectiveGroup != group || savedGroup != group ||
      getgroups(0, nullptr) != 0)
    return kelBaxPermissionDenied;
  // Root must be out of reach for good (a caller who is root keeps his real id, and that is his).
  if (caller.uid != 0 && setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) == 0)
    return kelBaxPermissionDenied;
  return keepUndumpable();
}

// Real, effective and saved ids all become user and group, and what the process had before beside
// them is checked to be out of reach.
kelBaxErrorType settleIds(uid_t user, gid_t group, uid_t formerUser, gid_t formerGroup) {
  // The group first: once the user id is given up, the group id could no longer be changed.
  if (setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0 || !idsAre(user, group))
    return kelBaxPermissionDenied;
  // A run that ends as root keeps every right of root anyway; anyone else must not get the old ids back.
  if (user != 0) {
    if (formerUser != user && seteuid(formerUser) == 0)
      return kelBaxPermissionDenied;
    if (formerGroup != group && setegid(formerGroup) == 0)
      return kelBaxPermissionDenied;
  }
  return keepUndumpable();
}

// Libraries read files of the home their environment names (libpq its service file, its password
// file and its TLS certificates and roots): the account's run takes its own home, not its caller's.
void settleHome() {
  const passwd *account = getpwuid(geteuid());
  if (account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/')
    setenv("HOME", account->pw_dir, 1);
  else
    unsetenv("HOME");
}

} // namespace

kelBaxErrorType KelBaxStartRun(kelBaxRunStartType start) {
  runStateType &run = state();
  uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
  gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
  if (getresuid(&realUser, &effectiveUser, &savedUser) != 0 || getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
    return kelBaxPermissionDenied;
  run.caller.uid = realUser;
  run.caller.gid = realGroup;
  run.caller.privileged =
      realUser != effectiveUser || realGroup != effectiveGroup || getauxval(AT_SECURE) != 0 || programFileIsSetId();
  run.started = true;
  if (!run.caller.privileged)
    return kelBaxOk;
  if (const kelBaxErrorType result = KelBaxProtectPrivilegedRun(); result != kelBaxOk)
    return result;
  // A program set-user-id to the account itself (as an older setup made it) already holds these ids.
  if (effectiveUser == 0)
    if (const kelBaxErrorType result = leaveRoot(run.caller); result != kelBaxOk)
      return result;
  if (start == kelBaxSystemConfigurationOnly)
    return KelBaxBecomeAccountForGood();
  return kelBaxOk;
}

bool KelBaxIsPrivilegedRun() {
  const runStateType &run = state();
  if (run.started)
    return run.caller.privileged;
  return geteuid() != getuid() || getegid() != getgid();
}

uid_t KelBaxCallerUid() {
  const runStateType &run = state();
  return run.started ? run.caller.uid : getuid();
}

kelBaxErrorType KelBaxProtectPrivilegedRun() {
  if (!KelBaxIsPrivilegedRun())
    return kelBaxOk;
  umask(077);
  const rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0)
    return kelBaxPermissionDenied;
  return keepUndumpable();
}

kelBaxErrorType KelBaxDropPrivilegesForGood() {
  const runStateType &run = state();
  const uid_t user = run.started ? run.caller.uid : getuid();
  const gid_t group = run.started ? run.caller.gid : getgid();
  return settleIds(user, group, geteuid(), getegid());
}

kelBaxErrorType KelBaxBecomeAccountForGood() {
  if (!KelBaxIsPrivilegedRun())
    return kelBaxOk;
  if (const kelBaxErrorType result = settleIds(geteuid(), getegid(), getuid(), getgid()); result != kelBaxOk)
    return result;
  settleHome();
  return kelBaxOk;
}

int KelBaxOpenAsCaller(const char *fileName) {
  constexpr int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  if (!KelBaxIsPrivilegedRun())
    return open(fileName, flags);
  const runStateType &run = state();
  const uid_t account = geteuid();
  const gid_t accountGroup = getegid();
  if (setegid(run.caller.gid) != 0)
    return -1;
  if (seteuid(run.caller.uid) != 0) {
    const int failure = errno;
    static_cast<void>(setegid(accountGroup)); // back to where it was; nothing was opened
    errno = failure;
    return -1;
  }
  const int descriptor = open(fileName, flags);
  const int failure = errno;
  // The account's ids come back from the saved ones; without them the run goes on with the
  // caller's alone, which can only fail its later steps.
  if (seteuid(account) != 0 || setegid(accountGroup) != 0) {
    if (descriptor >= 0)
      close(descriptor);
    errno = EPERM;
    return -1;
  }
  errno = failure;
  return descriptor;
}
