// The records of the PostgreSQL store: the accounts one at a time for a login and an addition, and
// the whole store at once for a move between stores. Every function runs inside a transaction of
// KelBaxRunPostgresTransaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelBaxErrors.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxStore.h"
#include "kelBaxStoreRecords.h"

// Whether two records hold the same stored fields (an account's confirmation fields are no part of
// a store).
bool KelBaxSameStoredRecord(const kelBaxUserDataType &left, const kelBaxUserDataType &right);
bool KelBaxSameStoredRecord(const kelBaxInvitationDataType &left, const kelBaxInvitationDataType &right);
bool KelBaxSameStoredRecord(const kelBaxRequestDataType &left, const kelBaxRequestDataType &right);
bool KelBaxSameStoredRecord(const kelBaxLockedUserDataType &left, const kelBaxLockedUserDataType &right);
bool KelBaxSameStoredRecord(const kelBaxEmailChangeDataType &left, const kelBaxEmailChangeDataType &right);
bool KelBaxSameStoredRecord(const kelBaxFailedLoginDataType &left, const kelBaxFailedLoginDataType &right);

// The same records, in the same order, with the same counts.
bool KelBaxSameStoreContents(const kelBaxStoreContentsType &left, const kelBaxStoreContentsType &right);

// Whether every table is empty.
kelBaxErrorType KelBaxPostgresStoreIsEmpty(kelBaxPostgresConnection &connection, bool *empty);

// Every record, ordered as the files order them: accounts by id, invitations, requests and failed
// logins as they were added, locks and e-mail changes by id. 34 for a value no file could hold.
kelBaxErrorType KelBaxReadPostgresContents(kelBaxPostgresConnection &connection, kelBaxStoreContentsType *contents);

// The kinds of collection a read may ask for, one bit each.
enum kelBaxPostgresCollectionType : std::uint32_t {
  kelBaxPostgresInvitations = 1,
  kelBaxPostgresRequests = 2,
  kelBaxPostgresLocks = 4,
  kelBaxPostgresEmailChanges = 8,
  kelBaxPostgresFailedLogins = 16,
  kelBaxPostgresEveryCollection = 31,
};

// The same without the accounts (contents->accounts is left empty), of the kinds asked for (the
// others are left empty): one statement per kind.
kelBaxErrorType KelBaxReadPostgresCollections(kelBaxPostgresConnection &connection, kelBaxStoreContentsType *contents,
                                              std::uint32_t kinds = kelBaxPostgresEveryCollection);

// Every password reset link, in the order mailed. 34 for a value no file could hold. Not part of
// the contents: a move leaves the links, which live an hour, behind.
kelBaxErrorType KelBaxReadPostgresPasswordResets(kelBaxPostgresConnection &connection,
                                                 std::vector<kelBaxPasswordResetDataType> *list);

// Adds every record of contents, in order, in batches of array parameters. 49 or 50 when two
// accounts share a nickname or an address; 34 for an id or a time above 2^63 - 1.
kelBaxErrorType KelBaxWritePostgresContents(kelBaxPostgresConnection &connection,
                                            const kelBaxStoreContentsType &contents);

// The account of nickname into record; 41 when there is none.
kelBaxErrorType KelBaxFindPostgresAccount(kelBaxPostgresConnection &connection, const std::string &nickname,
                                          kelBaxUserDataType *record);

// Adds record with the id the files would give it (the one after the first break in the ids, else
// the one after the highest; 0 for an empty store), set in record->userId. 49 or 50 for the account
// with the lowest id whose nickname (49 first) or address is the new one's. Needs the writing lock.
kelBaxErrorType KelBaxAddPostgresAccount(kelBaxPostgresConnection &connection, kelBaxUserDataType *record);

// Removes the account of id; 41 when there is none. Needs the writing lock.
kelBaxErrorType KelBaxDeletePostgresAccount(kelBaxPostgresConnection &connection, std::uint64_t id);

// The id an addition would get now (see KelBaxAddPostgresAccount).
kelBaxErrorType KelBaxLowestFreePostgresId(kelBaxPostgresConnection &connection, std::uint64_t *id);

// An account of a result row of "id, nickname, password, profile, name, email" from column 0; 34
// for a number no store could hold.
kelBaxErrorType KelBaxPostgresAccountOfRow(const kelBaxPostgresResult &rows, int row, kelBaxUserDataType *account);

// The columns of an account, in that order, for a SELECT of the accounts.
inline constexpr const char kelBaxPostgresAccountColumns[] = "id, nickname, password, profile, name, email";

// Additions from one read of the accounts (registration, import).

// Where addUsers' accounts go (kelBaxStore.h, invariants 9 and 11), read with indexed queries: the
// ids into ids, one per account, the conflicts and the friend into asked. Its codes in order: 52
// for the registration's rule without accounts, the first conflict (an address held is one on this
// store whatever asked->uniqueEmails says: the table holds each once), 41 for no friend. Needs the
// writing lock.
kelBaxErrorType KelBaxPlacePostgresAccounts(kelBaxPostgresConnection &connection,
                                            const std::vector<kelBaxUserDataType> &accounts, kelBaxAdditionType *asked,
                                            std::vector<std::uint64_t> *ids);

// Inserts the accounts with the ids placed, drops whatever the other tables hold under those ids,
// and keeps the run of ids the lowest-id query starts from. A unique violation (a writer that did
// not take the lock) gives 49. Needs the writing lock.
kelBaxErrorType KelBaxInsertPostgresAccounts(kelBaxPostgresConnection &connection,
                                             const std::vector<kelBaxUserDataType> &accounts, kelBaxIdRuleType idRule);
