// A run of an installed kelBax is set-user-id to the account that owns the data: it holds that
// account's rights for a caller who has none of them, and must neither leak them nor lend them.
#pragma once

#include "kelBaxErrors.h"

// True when the process runs with other ids than its caller's (set-user-id or set-group-id).
bool KelBaxIsPrivilegedRun();

// For a privileged run: no core dump can be made or asked for (no password reaches one, nobody can
// attach to the process), and files are created for their owner only. Nothing for other runs.
// kelBaxPermissionDenied (44) when the process cannot be protected.
kelBaxErrorType KelBaxProtectPrivilegedRun();

// Gives up the borrowed ids for good: real, effective and saved ids all become the caller's, and
// the old effective ids are checked to be out of reach. 44 when that cannot be made sure of.
kelBaxErrorType KelBaxDropPrivilegesForGood();
