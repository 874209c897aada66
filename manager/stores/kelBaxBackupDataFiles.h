// A copy of the store as it stood at one instant, taken while other runs go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

// The manifest of a backup: one line "name:size:sha256" per file copied, in the order below.
inline constexpr const char kelBaxBackupManifestFileName[] = "MANIFEST";

struct kelBaxBackupFileType {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256; // 64 lower-case hexadecimal digits
};

// Copies every data file the store holds (users and its backup, invitations, requests, locked
// users, e-mail changes, failed logins; never the lock file or a journal) into the directory target,
// which it creates (0700) and which must not exist yet: a backup never writes into a directory that
// someone else made. The files are opened together under the store's shared lock, after a journal
// left by a killed run has been settled; a commit replaces files by renaming, so the copy made from
// the open files once the lock is released is still the store at that instant. Each copy is 0600
// and synced, then the manifest, then the directory.
// On PostgreSQL the records of one snapshot of the store are written instead, as the data files of
// a file store would hold them (those that -F writes, no ".backup" generation), the accounts as
// they stream: a directory that serves as a file store's data directory as it stands, or that -T
// copies into an empty database. The password reset links are no part of it, on either store.
// 1 without configuration; 75 when target exists; 29 when it cannot be made or written, or a data
// file cannot be read; 34 when a data file is not a regular file; the lock's codes (65, 34) as a
// reader has them; on PostgreSQL the codes of the snapshot (81, 82, 83), and 84 for a record no
// data file would read back. A failed backup removes what it made.
kelBaxErrorType KelBaxBackupDataFiles(const kelBaxConfigurationOptionsType *configuration, const std::string &target,
                                      std::vector<kelBaxBackupFileType> &files);
