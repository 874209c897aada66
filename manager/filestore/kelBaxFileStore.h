// The colon files of the data directory behind the store interface. A snapshot holds the shared
// lock (kelBaxStoreReadLock), a change the store transaction; the readers and writers of each file
// do the rest, with every rule they keep today: the line formats, the users file's backup
// generation and the newline after its last line, the journal.
//
// How the records become files at commit: the users file is rewritten once, from one read that
// keeps only the accounts the change touches and copies every other line from the open file
// (kelBaxUsersFileRewrite), keeping its backup and leaving the last line without a newline; a change
// whose only account stage is one addition copies it from the one pass that decided the addition
// (kelBaxUsersFileScan: the nickname choice's own pass while the file is the one it read), and one
// whose only account stages are additions from one read copies it from that read; a change
// whose only account stage is the withdrawal of an account that never was used ends every line
// and keeps no backup. An invitations file that only gains invitations of new ids gets them
// appended to its bytes; any other change of it, and of the requests, locked users, e-mail changes
// and failed logins files, writes the whole file from its records. Files without a stage are not
// touched.
#pragma once

#include <memory>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"

class kelBaxFileStore : public kelBaxStore {
public:
  // The configuration must outlive the store.
  explicit kelBaxFileStore(const kelBaxConfigurationOptionsType &configuration) : configuration_(configuration) {}

  kelBaxErrorType openSnapshot(std::unique_ptr<kelBaxStoreSnapshot> *snapshot) override;
  kelBaxErrorType openChange(std::unique_ptr<kelBaxStoreChange> *change) override;
  kelBaxErrorType looksNew(bool *fresh) override;

private:
  const kelBaxConfigurationOptionsType &configuration_;
};
