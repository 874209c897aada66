// What the account-maintenance operations share: who may act on whom, finding the accounts in a
// change of the store, the answer of a commit and the notification mail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"
#include "kelBaxStoreRecords.h"

// The first account of every users file.
inline constexpr std::uint64_t kelBaxAdministratorUserId = 0;

// A caller acts on another account only when his profile number is smaller (more rights) than its.
bool KelBaxHasRightsOver(const kelBaxUserDataType &caller, const kelBaxUserDataType &account);

// Where the maintenance operations over the store start: a change of the store open, and the caller
// and the account acted upon looked up in it (the first account with each nickname). A lookup reads
// no further than its account, and the caller's, which the login has just found, costs nothing more.
class kelBaxStoreParties {
public:
  // 1 for a missing argument; the codes of the store's open and of its lookups; 41 when either
  // account is not there.
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                       const char *nickname);

  const kelBaxUserDataType &caller() const noexcept { return caller_; }
  // The account acted upon, as the operation changes it.
  kelBaxUserDataType &target() noexcept { return target_; }
  const kelBaxUserDataType &target() const noexcept { return target_; }
  bool ownAccount() const noexcept { return ownAccount_; }
  bool callerHasRights() const noexcept { return KelBaxHasRightsOver(caller_, target_); }

  kelBaxStoreChange &change() noexcept { return *change_; }
  // Stages the account acted upon as target() has it now, and commits: the codes of both.
  kelBaxErrorType commitTarget();
  // Ends the change: before any mail is sent.
  void close() noexcept;

private:
  kelBaxStoreSession<kelBaxStoreChange> change_;
  kelBaxUserDataType caller_;
  kelBaxUserDataType target_;
  bool ownAccount_ = false;
};

// The answer of an operation that gives every refusal of the disk as 29, for a commit's failure
// code: 29, but 34 (a file changed in place by a writer that ignored the lock) and a store's own codes
// (80 on: a database lost or refusing) stay what they are.
kelBaxErrorType KelBaxStoreCommitAnswer(kelBaxErrorType code);

// The English paragraph, then the Portuguese one, to recipient, with the project name as subject. 36
// when the relay refuses.
kelBaxErrorType KelBaxSendMaintenanceMail(const kelBaxConfigurationOptionsType &configuration,
                                          const std::string &recipient, const std::string &english,
                                          const std::string &portuguese);
