// One handler per command. Each runs after the suboption loop, the count check and the defaults
// (configuration "kel-bax.cfg", language "kelBaxEnglish"), with the language already settled unless
// the command settles it itself. A handler prints its own output and error lines and returns the
// exit status of the run.
#pragma once

#include "kelBaxErrorLine.h"
#include "kelBaxErrors.h"
#include "kelBaxRunState.h"

// kelBaxInformationCommands.cpp
kelBaxErrorType KelBaxRunHelpCommand(kelBaxRunState &state);    // -h
kelBaxErrorType KelBaxRunOptionsCommand(kelBaxRunState &state); // -o
kelBaxErrorType KelBaxRunNcursesCommand(kelBaxRunState &state); // -N
kelBaxErrorType KelBaxRunVersionCommand(kelBaxRunState &state); // -V

// kelBaxListingCommands.cpp
kelBaxErrorType KelBaxRunShowCommand(kelBaxRunState &state);        // -s
kelBaxErrorType KelBaxRunSearchCommand(kelBaxRunState &state);      // -S
kelBaxErrorType KelBaxRunRequestCommand(kelBaxRunState &state);     // -q
kelBaxErrorType KelBaxRunAllRequestsCommand(kelBaxRunState &state); // -Q

// kelBaxConfigureCommand.cpp
kelBaxErrorType KelBaxRunConfigureCommand(kelBaxRunState &state); // -C

// kelBaxAccountCommands.cpp
kelBaxErrorType KelBaxRunAddCommand(kelBaxRunState &state);    // -a
kelBaxErrorType KelBaxRunInviteCommand(kelBaxRunState &state); // -i
kelBaxErrorType KelBaxRunAcceptCommand(kelBaxRunState &state); // -t
kelBaxErrorType KelBaxRunRejectCommand(kelBaxRunState &state); // -j
kelBaxErrorType KelBaxRunImportCommand(kelBaxRunState &state); // -I

// kelBaxRegistrationCommands.cpp
kelBaxErrorType KelBaxRunNewCommand(kelBaxRunState &state);        // -n
kelBaxErrorType KelBaxRunApproveCommand(kelBaxRunState &state);    // -v
kelBaxErrorType KelBaxRunDisapproveCommand(kelBaxRunState &state); // -d
kelBaxErrorType KelBaxRunPasswordCommand(kelBaxRunState &state);   // -p

// kelBaxMaintenanceCommands.cpp
kelBaxErrorType KelBaxRunUnlockingRequestsCommand(kelBaxRunState &state); // -U
kelBaxErrorType KelBaxRunLockCommand(kelBaxRunState &state);              // -l
kelBaxErrorType KelBaxRunUnlockCommand(kelBaxRunState &state);            // -u
kelBaxErrorType KelBaxRunResetCommand(kelBaxRunState &state);             // -r
kelBaxErrorType KelBaxRunModifyCommand(kelBaxRunState &state);            // -m
kelBaxErrorType KelBaxRunEditCommand(kelBaxRunState &state);              // -e
kelBaxErrorType KelBaxRunConfirmCommand(kelBaxRunState &state);           // -c
kelBaxErrorType KelBaxRunGroupCommand(kelBaxRunState &state);             // -g
kelBaxErrorType KelBaxRunDeleteCommand(kelBaxRunState &state);            // -D

// kelBaxBackupCommand.cpp
kelBaxErrorType KelBaxRunBackupCommand(kelBaxRunState &state); // -b

// kelBaxStoreCommands.cpp
kelBaxErrorType KelBaxRunPrepareCommand(kelBaxRunState &state);  // -P
kelBaxErrorType KelBaxRunTransferCommand(kelBaxRunState &state); // -T
kelBaxErrorType KelBaxRunFilesCommand(kelBaxRunState &state);    // -F
