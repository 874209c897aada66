// What the account-maintenance operations share: who may act on whom, finding the accounts,
// staging the users file, the clock and the notification mail.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxStagedDataFiles.h"
#include "kelBaxUsersFileRewrite.h"

// The first account of every users file.
inline constexpr std::uint64_t kelBaxAdministratorUserId = 0;

// A caller acts on another account only when his profile number is smaller (more rights) than its.
bool KelBaxHasRightsOver(const kelBaxUserDataType &caller, const kelBaxUserDataType &account);

// Where every maintenance operation starts: its transaction open, the users file read under it, and
// the caller and the account acted upon found there (the first line that carries each nickname).
class kelBaxMaintenanceParties {
public:
  // Opens the transaction, reads the users file, keeping the caller, the account acted upon and the
  // accounts alsoKeep selects (alsoKeep sees every account), and finds both nicknames: 1 for a
  // missing argument; the codes of the transaction's open and of the read; 41 when either account
  // is not there.
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                       const char *nickname, const kelBaxUsersFileRewrite::keepType &alsoKeep = {});
  // open for a transaction the caller has opened himself, to read another data file first.
  kelBaxErrorType read(const kelBaxConfigurationOptionsType *configuration, const char *callerNickname,
                       const char *nickname, const kelBaxUsersFileRewrite::keepType &alsoKeep);

  const kelBaxUserDataType &caller() const noexcept { return *caller_; }
  kelBaxUserDataType &target() noexcept { return *target_; }
  const kelBaxUserDataType &target() const noexcept { return *target_; }
  // Whether the caller acts on his own account.
  bool ownAccount() const noexcept { return caller_ == target_; }
  // Whether the caller has more rights than the account acted upon.
  bool callerHasRights() const noexcept;

  kelBaxStoreTransaction transaction;
  // Only the two accounts, and those alsoKeep asked for, are held.
  kelBaxUsersFileRewrite users;

private:
  kelBaxUserDataType *caller_ = nullptr;
  kelBaxUserDataType *target_ = nullptr;
};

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

// Stages the locked-users file with locked and commits: the codes of the stage and the commit.
kelBaxErrorType KelBaxCommitLockedUsers(kelBaxStoreTransaction &transaction,
                                        const kelBaxConfigurationOptionsType &configuration,
                                        const std::vector<kelBaxLockedUserDataType> &locked);

// KelBaxStageUsersFile for parties, then the commit.
kelBaxErrorType KelBaxCommitUsersFile(kelBaxMaintenanceParties &parties,
                                      const kelBaxConfigurationOptionsType &configuration);

// A lock or a pending e-mail change filed under userId, an id that a new account is being given,
// belongs to an account that has gone (a rejected invitation, a disapproved request): both are
// staged away in the new account's commit, which would otherwise be locked from birth. Nothing is
// staged when there is none. Codes of KelBaxGetLockedUsers, KelBaxGetEmailChanges and the stage.
kelBaxErrorType KelBaxStageWithoutMaintenanceLeftovers(kelBaxStoreTransaction &transaction,
                                                       const kelBaxConfigurationOptionsType &configuration,
                                                       std::uint64_t userId);
// The same for several ids given out in one commit (an import).
kelBaxErrorType KelBaxStageWithoutMaintenanceLeftovers(kelBaxStoreTransaction &transaction,
                                                       const kelBaxConfigurationOptionsType &configuration,
                                                       const std::set<std::uint64_t> &userIds);

// The English paragraph, then the Portuguese one, to recipient, with the project name as subject. 36
// when the relay refuses.
kelBaxErrorType KelBaxSendMaintenanceMail(const kelBaxConfigurationOptionsType &configuration,
                                          const std::string &recipient, const std::string &english,
                                          const std::string &portuguese);
