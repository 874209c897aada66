// The names the file store gives its files in the data directory, beside the ones the configuration
// names: what the transaction, the lock, the readers and the private-files check all need to know,
// without needing one another.
#pragma once

// Not configurable: no configuration file written so far names them.
inline constexpr const char kelBaxEmailChangesDataFilename[] = "email-changes.users";
inline constexpr const char kelBaxFailedLoginsDataFilename[] = "failed-logins.users";

// Lock file in the data directory; it is never removed, so every run locks the same file.
inline constexpr const char kelBaxStoreLockFileName[] = "kelBaxDataFiles.lock";

// The journal of a commit under way.
inline constexpr const char kelBaxStoreJournalFileName[] = "kelBaxDataFiles.journal";

// Temporary files of the rewrites of the users, invitations and requests files are made from these
// patterns.
inline constexpr const char kelBaxUsersTemporaryFilePattern[] = "kelBaxUserDataFile.XXXXXX";
inline constexpr const char kelBaxInvitationsTemporaryFilePattern[] = "kelBaxInvitedUsersFile.XXXXXX";
inline constexpr const char kelBaxRequestsTemporaryFilePattern[] = "kelBaxRequestingUsersFile.XXXXXX";
