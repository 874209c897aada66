// An installed kelBax is a root-owned program, set-user-id to root, that at once becomes the account
// that owns the data: it holds that account's rights for a caller who has none of them, and must
// neither leak them nor lend them, nor let the caller signal, stop or trace it once it acts for him.
#pragma once

#include <sys/types.h>

#include "kelBaxErrors.h"

// Who started the run and how the program file was installed, taken before anything else of the
// process is read. The answers are kept for the rest of the run.
struct kelBaxRunCallerType {
  uid_t uid = 0;
  gid_t gid = 0;
  bool privileged = false;
};

// Who may name the run's configuration: the command line may (a named file drops to the caller for
// good), the invitation page may not (it always uses the system file and becomes the account at once).
enum kelBaxRunStartType {
  kelBaxCallerMayNameConfiguration,
  kelBaxSystemConfigurationOnly,
};

// The first call of every program's main, before it reads its arguments or environment. It records
// the caller's real ids and whether the program file is set-user-id or set-group-id (the run is then
// "privileged", whoever runs it, root too). A privileged run then clears its supplementary groups and
// holds real = caller, effective = saved = the system account (kelBaxSystemUser), which allows both
// later choices without root: KelBaxBecomeAccountForGood or KelBaxDropPrivilegesForGood. It cannot
// dump core, and creates files for their owner only.
// kelBaxPermissionDenied (44) when the process cannot be protected or the ids cannot be moved;
// kelBaxSetupNeeded (73) when a set-user-id-root program finds no such account.
kelBaxErrorType KelBaxStartRun(kelBaxRunStartType start);

// True when the run started privileged (see KelBaxStartRun). Without a start (unit tests, helper
// programs): whether the ids differ now.
bool KelBaxIsPrivilegedRun();

// The caller's real user id as the run started, for the administrator's check and the audit records.
uid_t KelBaxCallerUid();

// For a privileged run: no core dump can be made or asked for (no password reaches one, nobody can
// attach to the process), and files are created for their owner only. Nothing for other runs.
// kelBaxPermissionDenied (44) when the process cannot be protected. KelBaxStartRun does this.
kelBaxErrorType KelBaxProtectPrivilegedRun();

// Gives up the borrowed ids for good: real, effective and saved ids all become the caller's, and
// the old effective ids are checked to be out of reach. 44 when that cannot be made sure of.
kelBaxErrorType KelBaxDropPrivilegesForGood();

// For a privileged run that uses the system configuration: real, effective and saved ids all become
// the account's, so that the caller can no longer signal the process (kill(2) answers EPERM), and
// HOME names the account's home instead of the caller's. Nothing for an unprivileged run. 44 when
// that cannot be made sure of.
kelBaxErrorType KelBaxBecomeAccountForGood();

// Opens fileName for reading as the caller would: a privileged run that still holds the account's
// ids only as its effective ones lends them back to the caller's for the one open, so that the
// kernel judges it by the caller's rights (without his supplementary groups, which the run has
// cleared). The descriptor, or -1 with errno set. Must come before KelBaxBecomeAccountForGood or
// KelBaxDropPrivilegesForGood.
int KelBaxOpenAsCaller(const char *fileName);
