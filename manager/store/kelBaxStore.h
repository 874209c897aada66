// The store of the accounts and of everything pending on them, as the operations see it: a store is
// opened from the configuration, and read or changed only through a snapshot or a change taken from
// it. The reading calls exist on those two objects alone, and each holds the store's protection for
// as long as it lives, so that a read without it does not compile.
//
//   std::unique_ptr<kelBaxStore> store;
//   code = KelBaxOpenStore(*configuration, &store);
//   std::unique_ptr<kelBaxStoreChange> change;
//   code = store->openChange(&change);        // the one writer, from its first read to its commit
//   code = change->userByNickname(nickname, &account, &found);
//   ... decide ...
//   code = change->updateUser(account);
//   code = change->commit();                  // every staged record appears, or none does
//   change->close();                          // before any mail is sent
//
// Invariants, which every store keeps and every operation may rely on:
// 1. A snapshot or a change sees one committed state of the store from its open to its close: no
//    other run's commit shows in it, whole or half.
// 2. A change is the only change of the store from its open to its close (one writer at a time);
//    another one waits for it, and gives up with kelBaxStoreBusy (65) after the store's bound.
// 3. Nothing is written before commit. A change closed, or gone, without its commit changes
//    nothing and releases the store.
// 4. commit makes every staged record appear at once, or none of them; a store that cannot tell
//    which (a lost connection) says so with its code, never with kelBaxOk.
// 5. Reads of a change see the store as it was opened, not the change's own stages: an operation
//    reads what it needs first, then stages. (Stores may differ there; no operation depends on it.)
// 6. Every record staged is checked as it is staged: kelBaxInvalidUserData (30) for a text over its
//    limit or one that holds ":" or a line break (kelBaxMaximumNicknameLength and the others of
//    kelBaxFunctions.h, kelBaxMaximumLoginSourceLength), and
//    nothing of it is staged.
// 7. A call that fails puts its object in the failed state (kelBaxStoreFailed): every later call
//    gives the same code and does nothing; only close is left. Not finding a record is no failure
//    (found says it). After a commit that succeeded the change is committed: every later call but
//    close gives kelBaxNullPointer (1), as does every call on a closed object.
// 8. Accounts come in store order: the order of their ids as the id rule gives them out (the file
//    store: file order). A lookup gives the first account in that order that matches.
// 9. The id of a new account is the lowest free id of the first gap: the first id after the first
//    break in the sequence of ids in store order, else the one after the last (0 for none).
// 10. What a preparation lets a change skip is only what the change would have read to
//    the same effect: an addition with one gives the same id, code and stored data as without.
// 11. An addition by the registration's id rule (addUsers, kelBaxHighestFreeIdOfFirstGap) takes the
//    highest free id of the first gap instead: the id just before the first account whose id is more
//    than one above the one before it in store order, else the one after the last; it needs an
//    account (52 for none). Either rule's account goes into store order just before the account
//    after its gap.
// 12. Whatever a store still holds under a new account's id, by any addition (an invitation, a
//    request, a lock, an e-mail change, a reset link), goes in the same commit: no account inherits
//    another's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// Where a snapshot or a change stands (invariant 7).
enum kelBaxStoreStateType : std::uint32_t {
  kelBaxStoreOpen = 0,
  kelBaxStoreCommitted = 1,
  kelBaxStoreFailed = 2,
  kelBaxStoreClosed = 3,
};

// What a read of the accounts learnt for the addition of one account of a known nickname and e-mail
// address, which a change of the same store may use instead of reading the accounts again (see
// kelBaxStoreReading::freeNickname and kelBaxStoreChange::addPreparedUser). Only the store that
// made it reads it; a change of another store, or one that finds the store changed since, ignores it.
class kelBaxAdditionPreparation {
public:
  kelBaxAdditionPreparation(const kelBaxAdditionPreparation &) = delete;
  kelBaxAdditionPreparation &operator=(const kelBaxAdditionPreparation &) = delete;
  virtual ~kelBaxAdditionPreparation();

protected:
  kelBaxAdditionPreparation() = default;
};
// Additions from one read of the accounts, by either id rule (registration, import).

// Which free id a new account takes (invariants 9 and 11).
enum kelBaxIdRuleType : std::uint32_t {
  // The lowest free id of the first gap, else the one after the last (0 for none).
  kelBaxLowestFreeIdOfFirstGap = 0,
  // The highest free id of the first gap, else the one after the last: a registration request.
  kelBaxHighestFreeIdOfFirstGap = 1,
};

// What kelBaxStoreChange::addUsers is asked to do beside adding, and what it found.
struct kelBaxAdditionType {
  kelBaxIdRuleType idRule = kelBaxLowestFreeIdOfFirstGap;
  // Whether an e-mail address that an account holds refuses the addition (50). A registration's
  // newcomer may share one where the store can hold two (the file store; a store that cannot
  // answers 50 all the same).
  bool uniqueEmails = true;
  // Only the checks: the conflicts are found, nothing is staged.
  bool checkOnly = false;
  // When set: the last account in store order whose address is exactly friendEmail goes into
  // friendAccount, from the same read (41 for none).
  bool findFriend = false;
  std::string friendEmail;
  kelBaxUserDataType friendAccount;
  // Out: one code per account, in their order: kelBaxOk, 49 or 50.
  std::vector<kelBaxErrorType> conflicts;
};

// For the stores: the conflicts of addUsers (kelBaxStoreChange) once the nicknames and addresses of
// the list that accounts hold already are known, one code per account.
std::vector<kelBaxErrorType> KelBaxAdditionConflicts(const std::vector<kelBaxUserDataType> &accounts, bool uniqueEmails,
                                                     const std::set<std::string> &heldNicknames,
                                                     const std::set<std::string> &heldEmails);

// What a snapshot and a change both read. Codes: those of the store's reads (1 for a missing
// argument, 2 and 3 for names the configuration refuses, 29 cannot read, 34 a record that does not
// read back, and a store's own codes), kelBaxOk otherwise.
class kelBaxStoreReading {
public:
  kelBaxStoreReading(const kelBaxStoreReading &) = delete;
  kelBaxStoreReading &operator=(const kelBaxStoreReading &) = delete;
  virtual ~kelBaxStoreReading();

  // The first account with this nickname, this e-mail address (compared exactly), or this id.
  // account is set only when found.
  virtual kelBaxErrorType userByNickname(std::string_view nickname, kelBaxUserDataType *account, bool *found) = 0;
  virtual kelBaxErrorType userByEmail(std::string_view email, kelBaxUserDataType *account, bool *found) = 0;
  virtual kelBaxErrorType userById(std::uint64_t userId, kelBaxUserDataType *account, bool *found) = 0;

  // The id the next account would get (invariant 9).
  virtual kelBaxErrorType lowestFreeUserId(std::uint64_t *userId) = 0;

  // Every account the visitor wants, in store order, with flat memory whatever the store's size: a
  // failure comes before the first visit (the whole stream is known to read by then).
  virtual kelBaxErrorType visitUsers(kelBaxUserVisitor &visitor) = 0;
  // visitUsers for the accounts that hold one of these nicknames: every one of them, in store
  // order, for a rule that must see a nickname held twice (a hand-edited users file). A store that
  // keeps nicknames unique looks each up instead of streaming every account.
  virtual kelBaxErrorType visitUsersNamed(std::string_view first, std::string_view second, kelBaxUserVisitor &visitor);

  // The small collections, whole, in store order; a store that holds none of a kind gives an empty
  // list (the file store: a requests file that is not there is made empty, as its readers do).
  virtual kelBaxErrorType invitations(std::vector<kelBaxInvitationDataType> *list) = 0;
  virtual kelBaxErrorType requests(std::vector<kelBaxRequestDataType> *list) = 0;
  virtual kelBaxErrorType lockedUsers(std::vector<kelBaxLockedUserDataType> *list) = 0;
  virtual kelBaxErrorType emailChanges(std::vector<kelBaxEmailChangeDataType> *list) = 0;
  virtual kelBaxErrorType failedLogins(std::vector<kelBaxFailedLoginDataType> *list) = 0;
  virtual kelBaxErrorType passwordResets(std::vector<kelBaxPasswordResetDataType> *list) = 0;

  // In one read of the accounts, the index of the first of candidates (at most two nicknames, 1
  // for more) that no account carries, or candidates.size() when each is taken; with email, the
  // e-mail address of the account about to be added, preparation receives what a later
  // addPreparedUser of the chosen nickname and that address may rely on (null when the store keeps
  // nothing). The reads' codes: a store that cannot read its accounts answers so even for no
  // candidate.
  virtual kelBaxErrorType freeNickname(const std::vector<std::string> &candidates, const std::string *email,
                                       std::size_t *chosen,
                                       std::unique_ptr<kelBaxAdditionPreparation> *preparation) = 0;
  // Whether the store has never been given an account: the file store: its users file is not there
  // (an empty one is there); a database store: no account is stored.
  virtual kelBaxErrorType isNew(bool *fresh) = 0;

  kelBaxStoreStateType state() const noexcept { return state_; }
  // The code that failed the object (kelBaxOk unless it is failed).
  kelBaxErrorType failure() const noexcept { return failure_; }

  // Ends the object: the store's protection is released; a change's stages are dropped unless
  // committed. Always allowed, also twice.
  virtual void close() noexcept = 0;

protected:
  kelBaxStoreReading() = default;

  // For the stores: whether a call may go on (else the code it answers), and the record of a result.
  kelBaxErrorType admit() const noexcept;
  kelBaxErrorType settle(kelBaxErrorType code) noexcept;
  void markCommitted() noexcept { state_ = kelBaxStoreCommitted; }
  void markClosed() noexcept { state_ = kelBaxStoreClosed; }

private:
  kelBaxStoreStateType state_ = kelBaxStoreOpen;
  kelBaxErrorType failure_ = kelBaxOk;
};

// A read of one state of the store: commands that only read.
class kelBaxStoreSnapshot : public kelBaxStoreReading {
protected:
  kelBaxStoreSnapshot() = default;
};

// The one writer of the store while it is open. The stages name records by their account id
// (failed logins by their source and time); a stage that names no record changes nothing.
class kelBaxStoreChange : public kelBaxStoreReading {
public:
  // A new account with the id the id rule gives, which goes into account->userId (an addition after
  // another in the same change takes the id after it). 49 for a nickname, 50 for an e-mail address,
  // that an account holds (also one added in this change): the account first in store order decides,
  // 49 before 50 on the same account; then the codes of reading what goes under the new id
  // (invariant 12).
  virtual kelBaxErrorType addUser(kelBaxUserDataType *account) = 0;
  // addUser, deciding from preparation where it still holds: preparation, made by a read of this
  // store for this nickname and e-mail address, is used only while the store is as that read found
  // it (checked under the change's protection), in part where a store can tell that only accounts
  // were added after the ones it read; otherwise the accounts are read as addUser reads them. The
  // result is the same either way. preparation may be null, and must outlive the change.
  virtual kelBaxErrorType addPreparedUser(kelBaxUserDataType *account,
                                          const kelBaxAdditionPreparation *preparation) = 0;
  // Additions from one read of the accounts (registration, import).
  // Every account of accounts, in their order, as if each were added right after the ones before
  // it, by addition.idRule (invariants 9 and 11; kelBaxHighestFreeIdOfFirstGap takes one account,
  // in a change that has added none yet: 1 otherwise); each id goes into its account's userId.
  // One read of the accounts does it all, however many there are. Codes in order: 1; the codes of
  // the read; 52 for the registration's rule on a store without accounts; 49 for a nickname that an
  // account or an earlier one of the list holds, else 50 (when addition.uniqueEmails) for an
  // address that an account or an earlier one of the list not refused for its nickname holds: each
  // account's code in addition.conflicts, the first one's the answer, nothing staged; 41 when
  // addition.findFriend finds no friend; 30 (invariant 6); the codes of reading what goes under
  // the new ids (invariant 12).
  virtual kelBaxErrorType addUsers(std::vector<kelBaxUserDataType> *accounts, kelBaxAdditionType *addition) = 0;

  // The stored fields of the account account.userId become account's.
  virtual kelBaxErrorType updateUser(const kelBaxUserDataType &account) = 0;
  // The account goes (every record of its id, where a store holds several). withdrawn says it never
  // was used (an invitation that was rejected): the file
  // store keeps no backup generation for such a removal.
  virtual kelBaxErrorType removeUser(std::uint64_t userId, bool withdrawn = false) = 0;

  // Each collection's record of an account: put adds it, or replaces the one of the same id in its
  // place (a store that holds several of one id keeps the first place and drops the others).
  virtual kelBaxErrorType putInvitation(const kelBaxInvitationDataType &invitation) = 0;
  virtual kelBaxErrorType removeInvitation(std::uint64_t userId) = 0;
  virtual kelBaxErrorType putRequest(const kelBaxRequestDataType &request) = 0;
  virtual kelBaxErrorType removeRequest(std::uint64_t userId) = 0;
  virtual kelBaxErrorType putLockedUser(const kelBaxLockedUserDataType &locked) = 0;
  virtual kelBaxErrorType removeLockedUser(std::uint64_t userId) = 0;
  virtual kelBaxErrorType putEmailChange(const kelBaxEmailChangeDataType &change) = 0;
  virtual kelBaxErrorType removeEmailChange(std::uint64_t userId) = 0;

  // One more failure of its source, after the others.
  virtual kelBaxErrorType addFailedLogin(const kelBaxFailedLoginDataType &failure) = 0;
  // Every failure that no longer counts at now (KelBaxFailedLoginCounts) goes.
  virtual kelBaxErrorType pruneFailedLogins(std::uint64_t now, std::uint64_t windowSeconds) = 0;

  // An account's password reset link: put adds it after the others, or replaces the one of its id in
  // its place (remove first to have it last).
  virtual kelBaxErrorType putPasswordReset(const kelBaxPasswordResetDataType &reset) = 0;
  virtual kelBaxErrorType removePasswordReset(std::uint64_t userId) = 0;
  // Every link that expired more than keptAfterExpiry seconds before now goes. The links are staged
  // whether any goes or not (the file store writes their file), so that a request's commit is the
  // same whatever it found.
  virtual kelBaxErrorType prunePasswordResets(std::uint64_t now, std::uint64_t keptAfterExpiry) = 0;

  // Every stage appears at once (invariant 4): kelBaxOk once the store holds them. 29 and 32 for
  // the disk, 34 for a file changed behind the store's back, a store's own codes for the rest.
  virtual kelBaxErrorType commit() = 0;

protected:
  kelBaxStoreChange() = default;
};

class kelBaxStore {
public:
  kelBaxStore(const kelBaxStore &) = delete;
  kelBaxStore &operator=(const kelBaxStore &) = delete;
  virtual ~kelBaxStore();

  // A snapshot for reading, or the change: the codes of taking the store's protection (2, 3, 29,
  // 65 after the bound, 34 for what a killed run left that cannot be read, and a store's own codes).
  // One change at a time per process. Whether others could have written the data is asked before,
  // with KelBaxCheckStoreIsPrivate.
  virtual kelBaxErrorType openSnapshot(std::unique_ptr<kelBaxStoreSnapshot> *snapshot) = 0;
  virtual kelBaxErrorType openChange(std::unique_ptr<kelBaxStoreChange> *change) = 0;

  // isNew asked without the store's protection, for a refusal that would touch nothing when no
  // change can be opened (the codes of that look: 2 and 3 for names the configuration refuses).
  virtual kelBaxErrorType looksNew(bool *fresh) = 0;
  // The change of one login attempt from source, which stages failed logins only. Invariants 1 and 3
  // to 7 hold; in place of invariant 2, attempts of the same source follow one another (so that the
  // count of its failures and the record of one more are one step), while a store may let readers,
  // other sources' attempts and, up to its first stage, other changes go on. A failure staged here
  // must still count against the source once committed, whatever else commits meanwhile. The
  // codes of openChange. By default, openChange: the whole store for the attempt.
  virtual kelBaxErrorType openLoginChange(std::string_view source, std::unique_ptr<kelBaxStoreChange> *change);

protected:
  kelBaxStore() = default;
};

// The store the configuration chooses (the colon files of its data directory unless it names
// another), ready to open snapshots and changes; nothing is read yet. 1 without configuration.
// The configuration must outlive the store.
kelBaxErrorType KelBaxOpenStore(const kelBaxConfigurationOptionsType &configuration,
                                std::unique_ptr<kelBaxStore> *store);

// A store and one snapshot or change taken from it, for an operation that needs no more: the store
// goes after what was taken from it.
template <class Opened> struct kelBaxStoreSession {
  std::unique_ptr<kelBaxStore> store;
  std::unique_ptr<Opened> opened;

  Opened *operator->() const noexcept { return opened.get(); }
  Opened &operator*() const noexcept { return *opened; }
};

// KelBaxOpenStore, then a snapshot or the change of it: the codes of both.
kelBaxErrorType KelBaxOpenSnapshot(const kelBaxConfigurationOptionsType &configuration,
                                   kelBaxStoreSession<kelBaxStoreSnapshot> *session);
kelBaxErrorType KelBaxOpenChange(const kelBaxConfigurationOptionsType &configuration,
                                 kelBaxStoreSession<kelBaxStoreChange> *session);

// KelBaxOpenStore, then the login change of source from it: the codes of both.
kelBaxErrorType KelBaxOpenLoginChange(const kelBaxConfigurationOptionsType &configuration, std::string_view source,
                                      kelBaxStoreSession<kelBaxStoreChange> *session);

// The texts the stores print on standard error, each followed by a newline: while a run waits for a
// store, and when a change is made but left to the next run to put in order. Null: silent. Borrowed:
// they must outlive the run (catalog texts do).
void KelBaxSetStoreNotices(const char *waitNotice, const char *unfinishedNotice);

// Whether the data the configuration names can be changed by the run's effective user alone, before
// anything is read: kelBaxInsecureDataFiles (66) with the path that others could write (the file
// store: its data directory and files, kelBaxPrivateDataFiles.h) in offendingPath.
kelBaxErrorType KelBaxCheckStoreIsPrivate(const kelBaxConfigurationOptionsType &configuration,
                                          std::string &offendingPath);
