#include "kelBaxRunPrivileges.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

bool KelBaxIsPrivilegedRun() { return geteuid() != getuid() || getegid() != getgid(); }

kelBaxErrorType KelBaxProtectPrivilegedRun() {
  if (!KelBaxIsPrivilegedRun())
    return kelBaxOk;
  umask(077);
  const rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    return kelBaxPermissionDenied;
  return kelBaxOk;
}

kelBaxErrorType KelBaxDropPrivilegesForGood() {
  const uid_t user = getuid();
  const gid_t group = getgid();
  const uid_t borrowedUser = geteuid();
  const gid_t borrowedGroup = getegid();
  // The group first: once the user id is given up, the group id could no longer be changed.
  if (setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
    return kelBaxPermissionDenied;
  uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
  gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
  if (getresuid(&realUser, &effectiveUser, &savedUser) != 0 || getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
    return kelBaxPermissionDenied;
  if (realUser != user || effectiveUser != user || savedUser != user || realGroup != group || effectiveGroup != group ||
      savedGroup != group)
    return kelBaxPermissionDenied;
  // A caller who is root keeps every right of root anyway; anyone else must not get the old ids back.
  if (user != 0) {
    if (borrowedUser != user && seteuid(borrowedUser) == 0)
      return kelBaxPermissionDenied;
    if (borrowedGroup != group && setegid(borrowedGroup) == 0)
      return kelBaxPermissionDenied;
  }
  return kelBaxOk;
}
