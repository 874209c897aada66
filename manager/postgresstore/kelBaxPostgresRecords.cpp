/*
 * Keeps the store's accounts and their related records in PostgreSQL tables: it reads them into
 * memory, writes a complete set in bulk, and finds, adds and deletes single accounts. Statements
 * run through the caller's connection and no transaction is opened here, so a change of several
 * statements is whole only inside the caller's transaction. Bulk writes turn each column into one
 * array parameter, which the server unpacks into rows. Id allocation shares one value,
 * contiguous_through in kelbax_schema, which additions and deletions must keep true for the search
 * for free ids. For additions from a list, KelBaxPlacePostgresAccounts first picks ids and reports
 * conflicts, and KelBaxInsertPostgresAccounts then stores accounts that already carry their ids.
 */
#include "kelBaxPostgresRecords.h"

#include <algorithm>
#include <set>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The id and time columns are signed bigint while the records hold unsigned 64-bit numbers, so the
// upper half of the unsigned range has no place in them.
constexpr std::uint64_t largestStoredNumber = INT64_MAX;
// Rows per INSERT of a move: big enough that round trips do not count, small enough for the server's memory.
constexpr std::size_t batchRows = 10000;

// A text parameter that PostgreSQL reads as an array: every element quoted, with its quotes and
// backslashes escaped. The values stay parameters: nothing is pasted into a statement.
class arrayParameter {
public:
  // The first element opens the array and later ones are set off by a comma: adding x and then y
  // builds {"x","y" and take() supplies the closing brace. Quoting each element keeps an empty
  // string, the word NULL, or a text with commas or braces a plain text element.
  void add(std::string_view element) {
    text_.push_back(text_.empty() ? '{' : ',');
    text_.push_back('"');
    for (const char character : element) {
      // Inside a quoted array element only these two characters are special. The text a"b\c goes
      // out as "a\"b\\c", and without the backslashes the quote would end the element early.
      if (character == '"' || character == '\\')
        text_.push_back('\\');
      text_.push_back(character);
    }
    text_.push_back('"');
  }
  // Numbers need no quotes, since their digits cannot be mistaken for array syntax. Adding 3 and
  // then 7 gives {3,7 until take() closes it.
  void add(std::uint64_t number) {
    text_.push_back(text_.empty() ? '{' : ',');
    text_ += std::to_string(number);
  }
  // With nothing added, the answer is {}, a valid empty array that = ANY matches with no row. The
  // text is cleared as well, so the object starts a new array afterwards and a second take() would
  // not return the same elements again.
  std::string take() {
    std::string whole = text_.empty() ? std::string("{}") : text_ + "}";
    text_.clear();
    return whole;
  }

private:
  std::string text_;
};

// Callers test this before a number goes into a bigint column, so that an oversized one is
// answered as a corrupt record rather than as a refusal from the server.
bool fits(std::uint64_t number) { return number <= largestStoredNumber; }

// Sends the records in slices, one statement per slice: 25000 records make statements of 10000,
// 10000 and 5000 rows, and an empty list sends none and succeeds. fill must add exactly one
// element to every array, in the order of the statement's parameters, because unnest pairs the
// arrays by position and pads a shorter one with NULL.
template <class Record, class Fill>
kelBaxErrorType insertInBatches(kelBaxPostgresConnection &connection, const std::vector<Record> &records,
                                std::size_t columns, const char *sql, Fill fill) {
  for (std::size_t start = 0; start < records.size(); start += batchRows) {
    std::vector<arrayParameter> arrays(columns);
    const std::size_t end = std::min(records.size(), start + batchRows);
    // A record that fill rejects stops the work before its own batch is sent, but earlier batches
    // have already run. If record 15000 is rejected, the first 10000 rows are in the table until
    // the caller rolls back.
    for (std::size_t index = start; index < end; ++index)
      if (!fill(records[index], arrays))
        return kelBaxUserFileCorrupted;
    kelBaxSqlParameters parameters;
    for (arrayParameter &array : arrays)
      parameters.emplace_back(array.take());
    if (const kelBaxErrorType answer = connection.run(sql, parameters); answer != kelBaxOk)
      return answer;
  }
  return kelBaxOk;
}

kelBaxErrorType insertAccounts(kelBaxPostgresConnection &connection, const std::vector<kelBaxUserDataType> &accounts) {
  // Six columns means six arrays, and their indexes below follow the column list of the INSERT:
  // arrays[0] is $1, the id, and arrays[5] is $6, the email. A new column has to be added to the
  // count, the column list, the casts and the lambda together.
  return insertInBatches(connection, accounts, 6,
                         "INSERT INTO kelbax_accounts (id, nickname, password, profile, name, email) SELECT * FROM "
                         "unnest($1::bigint[], $2::text[], $3::text[], $4::numeric[], $5::text[], $6::text[])",
                         [](const kelBaxUserDataType &account, std::vector<arrayParameter> &arrays) {
                           arrays[0].add(account.userId);
                           arrays[1].add(account.nickname);
                           arrays[2].add(account.password);
                           // The profile travels as numeric, not bigint, so it may use the full
                           // unsigned 64-bit range. That is why only the id is checked with fits.
                           arrays[3].add(account.profile);
                           arrays[4].add(account.name);
                           arrays[5].add(account.email);
                           return fits(account.userId);
                         });
}

// Whatever is filed under the ids of new accounts belongs to accounts that have gone: it goes with
// their insert, so that no account inherits another's records.
kelBaxErrorType dropLeftovers(kelBaxPostgresConnection &connection, const std::vector<kelBaxUserDataType> &accounts) {
  arrayParameter ids;
  for (const kelBaxUserDataType &account : accounts)
    ids.add(account.userId);
  // take() empties the builder, so its text is kept once here and given to each of the five
  // statements. Failed logins are not among them because they are filed under a source, not under
  // a user id.
  const std::string idList = ids.take();
  for (const char *sql : {"DELETE FROM kelbax_invitations WHERE user_id = ANY($1::bigint[])",
                          "DELETE FROM kelbax_requests WHERE user_id = ANY($1::bigint[])",
                          "DELETE FROM kelbax_locks WHERE user_id = ANY($1::bigint[])",
                          "DELETE FROM kelbax_email_changes WHERE user_id = ANY($1::bigint[])",
                          "DELETE FROM kelbax_password_resets WHERE user_id = ANY($1::bigint[])"})
    if (const kelBaxErrorType answer = connection.run(sql, {idList}); answer != kelBaxOk)
      return answer;
  return kelBaxOk;
}

// Which of the two unique columns of the accounts a failed insert met.
kelBaxErrorType uniqueConflict(kelBaxPostgresConnection &connection, kelBaxErrorType answer) {
  if (answer == kelBaxCouldNotOpenFile && connection.lastSqlState() == kelBaxSqlUniqueViolation)
    return kelBaxNicknameAlreadyExists;
  return answer;
}

bool readNumber(const kelBaxPostgresResult &rows, int row, int column, std::uint64_t *value) {
  return rows.number(row, column, value);
}

} // namespace

bool KelBaxSameStoredRecord(const kelBaxUserDataType &a, const kelBaxUserDataType &b) {
  return a.userId == b.userId && a.nickname == b.nickname && a.password == b.password && a.profile == b.profile &&
         a.name == b.name && a.email == b.email;
}

bool KelBaxSameStoredRecord(const kelBaxInvitationDataType &a, const kelBaxInvitationDataType &b) {
  return a.userId == b.userId && a.temporaryPassword == b.temporaryPassword && a.expirationTime == b.expirationTime;
}

bool KelBaxSameStoredRecord(const kelBaxRequestDataType &a, const kelBaxRequestDataType &b) {
  return a.userId == b.userId && a.friendId == b.friendId && a.password == b.password &&
         a.expirationTime == b.expirationTime;
}

bool KelBaxSameStoredRecord(const kelBaxLockedUserDataType &a, const kelBaxLockedUserDataType &b) {
  return a.userId == b.userId && a.lockTime == b.lockTime && a.unlockRequestTime == b.unlockRequestTime;
}

bool KelBaxSameStoredRecord(const kelBaxEmailChangeDataType &a, const kelBaxEmailChangeDataType &b) {
  return a.userId == b.userId && a.newEmail == b.newEmail && a.keyEncoding == b.keyEncoding &&
         a.expirationTime == b.expirationTime;
}

bool KelBaxSameStoredRecord(const kelBaxFailedLoginDataType &a, const kelBaxFailedLoginDataType &b) {
  return a.source == b.source && a.time == b.time;
}

// Compares position by position, so the same records in another order count as different. Both
// sides should therefore be in the order the readers use: accounts, locks and email changes by id,
// the other lists by seq.
bool KelBaxSameStoreContents(const kelBaxStoreContentsType &left, const kelBaxStoreContentsType &right) {
  const auto same = [](const auto &one, const auto &other) {
    // Passing both end iterators makes lists of different lengths unequal. With only one end
    // given, a shorter second list would be read past its end.
    return std::equal(one.begin(), one.end(), other.begin(), other.end(),
                      [](const auto &a, const auto &b) { return KelBaxSameStoredRecord(a, b); });
  };
  return same(left.accounts, right.accounts) && same(left.invitations, right.invitations) &&
         same(left.requests, right.requests) && same(left.locks, right.locks) &&
         same(left.emailChanges, right.emailChanges) && same(left.failedLogins, right.failedLogins);
}

// EXISTS stops at the first row it meets, so the question stays cheap on a large store. The server
// answers a boolean as the text t or f, and f here means that none of the six tables has a row. On
// failure *empty is left as it was.
kelBaxErrorType KelBaxPostgresStoreIsEmpty(kelBaxPostgresConnection &connection, bool *empty) {
  kelBaxPostgresResult rows;
  const kelBaxErrorType answer =
      connection.run("SELECT EXISTS (SELECT 1 FROM kelbax_accounts) OR EXISTS (SELECT 1 FROM kelbax_invitations) OR "
                     "EXISTS (SELECT 1 FROM kelbax_requests) OR EXISTS (SELECT 1 FROM kelbax_locks) OR "
                     "EXISTS (SELECT 1 FROM kelbax_email_changes) OR EXISTS (SELECT 1 FROM kelbax_failed_logins)",
                     {}, &rows);
  if (answer != kelBaxOk)
    return answer;
  *empty = rows.text(0, 0) == "f";
  return kelBaxOk;
}

// Reads the accounts first and then the other collections, in separate statements. They agree with
// each other only if the caller's transaction gives both the same snapshot. *contents is replaced
// at the very end, so a failure half way leaves the caller's old value whole.
kelBaxErrorType KelBaxReadPostgresContents(kelBaxPostgresConnection &connection, kelBaxStoreContentsType *contents) {
  kelBaxStoreContentsType read;
  kelBaxPostgresResult rows;
  kelBaxErrorType answer =
      connection.run("SELECT id, nickname, password, profile, name, email FROM kelbax_accounts ORDER BY id", {}, &rows);
  if (answer != kelBaxOk)
    return answer;
  read.accounts.resize(static_cast<std::size_t>(rows.rows()));
  for (int row = 0; row < rows.rows(); ++row) {
    kelBaxUserDataType &account = read.accounts[static_cast<std::size_t>(row)];
    // Columns 0 and 3 are the numeric ones in the SELECT above, id and profile. Changing the
    // column order there means changing these indexes too.
    if (!readNumber(rows, row, 0, &account.userId) || !readNumber(rows, row, 3, &account.profile))
      return kelBaxUserFileCorrupted;
    account.nickname = rows.text(row, 1);
    account.password = rows.text(row, 2);
    account.name = rows.text(row, 4);
    account.email = rows.text(row, 5);
  }

  // The collections are read into an object of their own because the call replaces its whole
  // target, accounts included. Reading them straight into the object that holds the accounts would
  // wipe those out, so the accounts are moved in afterwards.
  kelBaxStoreContentsType collections;
  if (answer = KelBaxReadPostgresCollections(connection, &collections); answer != kelBaxOk)
    return answer;
  collections.accounts = std::move(read.accounts);
  *contents = std::move(collections);
  return kelBaxOk;
}

// kinds is a set of bits, one for each collection to read. A collection that is not asked for
// comes back empty rather than unchanged, as does the account list, because *contents is replaced
// as a whole once everything has been read. On any failure it is not touched.
kelBaxErrorType KelBaxReadPostgresCollections(kelBaxPostgresConnection &connection, kelBaxStoreContentsType *contents,
                                              std::uint32_t kinds) {
  kelBaxStoreContentsType read;
  kelBaxPostgresResult rows;
  kelBaxErrorType answer = kelBaxOk;
  if ((kinds & kelBaxPostgresInvitations) != 0) {
    // Rows are sorted by seq, which the inserts never name and the table therefore fills in
    // itself. The explicit order matters, since SQL promises none without it.
    if (answer = connection.run(
            "SELECT user_id, temporary_password, expiration_time FROM kelbax_invitations ORDER BY seq", {}, &rows);
        answer != kelBaxOk)
      return answer;
    for (int row = 0; row < rows.rows(); ++row) {
      kelBaxInvitationDataType &invitation = read.invitations.emplace_back();
      if (!readNumber(rows, row, 0, &invitation.userId) || !readNumber(rows, row, 2, &invitation.expirationTime))
        return kelBaxUserFileCorrupted;
      invitation.temporaryPassword = rows.text(row, 1);
    }
  }

  if ((kinds & kelBaxPostgresRequests) != 0) {
    if (answer = connection.run(
            "SELECT expiration_time, friend_id, user_id, password FROM kelbax_requests ORDER BY seq", {}, &rows);
        answer != kelBaxOk)
      return answer;
    for (int row = 0; row < rows.rows(); ++row) {
      kelBaxRequestDataType &request = read.requests.emplace_back();
      // The indexes follow this SELECT, which begins with the expiration time and the friend's id.
      // The user's id is column 2 here, unlike in the other collections, where it comes first.
      if (!readNumber(rows, row, 0, &request.expirationTime) || !readNumber(rows, row, 1, &request.friendId) ||
          !readNumber(rows, row, 2, &request.userId))
        return kelBaxUserFileCorrupted;
      request.password = rows.text(row, 3);
    }
  }

  if ((kinds & kelBaxPostgresLocks) != 0) {
    // Locks, like the email changes below, are sorted by user id and not by seq, which gives two
    // reads of the same rows the same order.
    if (answer = connection.run("SELECT user_id, lock_time, unlock_request_time FROM kelbax_locks ORDER BY user_id", {},
                                &rows);
        answer != kelBaxOk)
      return answer;
    for (int row = 0; row < rows.rows(); ++row) {
      kelBaxLockedUserDataType &lock = read.locks.emplace_back();
      if (!readNumber(rows, row, 0, &lock.userId) || !readNumber(rows, row, 1, &lock.lockTime) ||
          !readNumber(rows, row, 2, &lock.unlockRequestTime))
        return kelBaxUserFileCorrupted;
    }
  }

  if ((kinds & kelBaxPostgresEmailChanges) != 0) {
    if (answer = connection.run(
            "SELECT user_id, new_email, key_encoding, expiration_time FROM kelbax_email_changes ORDER BY user_id", {},
            &rows);
        answer != kelBaxOk)
      return answer;
    for (int row = 0; row < rows.rows(); ++row) {
      kelBaxEmailChangeDataType &change = read.emailChanges.emplace_back();
      if (!readNumber(rows, row, 0, &change.userId) || !readNumber(rows, row, 3, &change.expirationTime))
        return kelBaxUserFileCorrupted;
      change.newEmail = rows.text(row, 1);
      change.keyEncoding = rows.text(row, 2);
    }
  }

  if ((kinds & kelBaxPostgresFailedLogins) != 0) {
    if (answer = connection.run("SELECT source, time FROM kelbax_failed_logins ORDER BY seq", {}, &rows);
        answer != kelBaxOk)
      return answer;
    for (int row = 0; row < rows.rows(); ++row) {
      kelBaxFailedLoginDataType &failure = read.failedLogins.emplace_back();
      if (!readNumber(rows, row, 1, &failure.time))
        return kelBaxUserFileCorrupted;
      failure.source = rows.text(row, 0);
    }
  }

  *contents = std::move(read);
  return kelBaxOk;
}

// Password resets are not part of the store contents, so they have a reader of their own. The list
// is built aside and moved into *list at the end, so a bad number in a late row does not leave the
// caller with half a list.
kelBaxErrorType KelBaxReadPostgresPasswordResets(kelBaxPostgresConnection &connection,
                                                 std::vector<kelBaxPasswordResetDataType> *list) {
  kelBaxPostgresResult rows;
  if (const kelBaxErrorType answer = connection.run("SELECT user_id, key_digest, password_digest, issue_time, "
                                                    "expiration_time FROM kelbax_password_resets ORDER BY seq",
                                                    {}, &rows);
      answer != kelBaxOk)
    return answer;
  std::vector<kelBaxPasswordResetDataType> read;
  for (int row = 0; row < rows.rows(); ++row) {
    kelBaxPasswordResetDataType &reset = read.emplace_back();
    if (!readNumber(rows, row, 0, &reset.userId) || !readNumber(rows, row, 3, &reset.issueTime) ||
        !readNumber(rows, row, 4, &reset.expirationTime))
      return kelBaxUserFileCorrupted;
    reset.keyDigest = rows.text(row, 1);
    reset.passwordDigest = rows.text(row, 2);
  }
  *list = std::move(read);
  return kelBaxOk;
}

// Only inserts, and never clears a table first, so rows already there stay and may collide with
// the new ones. Each collection is written only after the one before it succeeded. Since an error
// can come after several tables have been filled, the caller has to roll back on any answer other
// than kelBaxOk.
kelBaxErrorType KelBaxWritePostgresContents(kelBaxPostgresConnection &connection,
                                            const kelBaxStoreContentsType &contents) {
  kelBaxErrorType answer = insertAccounts(connection, contents.accounts);
  if (answer == kelBaxCouldNotOpenFile && connection.lastSqlState() == kelBaxSqlUniqueViolation) {
    // Which column: the files hold no duplicate ids, so it is a nickname or an address.
    std::vector<std::string> nicknames;
    for (const kelBaxUserDataType &account : contents.accounts)
      nicknames.push_back(account.nickname);
    // After an error PostgreSQL refuses further queries in the same transaction, so the column is
    // worked out from the records in memory. Sorting the copied nicknames brings equal ones
    // together: ann, bob, ann becomes ann, ann, bob, and the neighbouring pair names the nickname
    // as the cause. Without such a pair the address is blamed.
    std::sort(nicknames.begin(), nicknames.end());
    return std::adjacent_find(nicknames.begin(), nicknames.end()) != nicknames.end() ? kelBaxNicknameAlreadyExists
                                                                                     : kelBaxEmailAlreadyExists;
  }
  if (answer != kelBaxOk)
    return answer;
  answer = insertInBatches(connection, contents.invitations, 3,
                           "INSERT INTO kelbax_invitations (user_id, temporary_password, expiration_time) "
                           "SELECT * FROM unnest($1::bigint[], $2::text[], $3::bigint[])",
                           [](const kelBaxInvitationDataType &invitation, std::vector<arrayParameter> &arrays) {
                             arrays[0].add(invitation.userId);
                             arrays[1].add(invitation.temporaryPassword);
                             arrays[2].add(invitation.expirationTime);
                             // Both numbers go into bigint columns, so both are checked. The
                             // lambdas below do the same for each of their numbers, and a number
                             // added to a table needs its own check here.
                             return fits(invitation.userId) && fits(invitation.expirationTime);
                           });
  if (answer != kelBaxOk)
    return answer;
  answer = insertInBatches(connection, contents.requests, 4,
                           "INSERT INTO kelbax_requests (expiration_time, friend_id, user_id, password) "
                           "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[], $4::text[])",
                           [](const kelBaxRequestDataType &request, std::vector<arrayParameter> &arrays) {
                             arrays[0].add(request.expirationTime);
                             arrays[1].add(request.friendId);
                             arrays[2].add(request.userId);
                             arrays[3].add(request.password);
                             return fits(request.expirationTime) && fits(request.friendId) && fits(request.userId);
                           });
  if (answer != kelBaxOk)
    return answer;
  answer = insertInBatches(connection, contents.locks, 3,
                           "INSERT INTO kelbax_locks (user_id, lock_time, unlock_request_time) "
                           "SELECT * FROM unnest($1::bigint[], $2::bigint[], $3::bigint[])",
                           [](const kelBaxLockedUserDataType &lock, std::vector<arrayParameter> &arrays) {
                             arrays[0].add(lock.userId);
                             arrays[1].add(lock.lockTime);
                             arrays[2].add(lock.unlockRequestTime);
                             return fits(lock.userId) && fits(lock.lockTime) && fits(lock.unlockRequestTime);
                           });
  if (answer != kelBaxOk)
    return answer;
  answer = insertInBatches(connection, contents.emailChanges, 4,
                           "INSERT INTO kelbax_email_changes (user_id, new_email, key_encoding, expiration_time) "
                           "SELECT * FROM unnest($1::bigint[], $2::text[], $3::text[], $4::bigint[])",
                           [](const kelBaxEmailChangeDataType &change, std::vector<arrayParameter> &arrays) {
                             arrays[0].add(change.userId);
                             arrays[1].add(change.newEmail);
                             arrays[2].add(change.keyEncoding);
                             arrays[3].add(change.expirationTime);
                             return fits(change.userId) && fits(change.expirationTime);
                           });
  if (answer != kelBaxOk)
    return answer;
  return insertInBatches(
      connection, contents.failedLogins, 2,
      "INSERT INTO kelbax_failed_logins (source, time) SELECT * FROM unnest($1::text[], $2::bigint[])",
      [](const kelBaxFailedLoginDataType &failure, std::vector<arrayParameter> &arrays) {
        arrays[0].add(failure.source);
        arrays[1].add(failure.time);
        return fits(failure.time);
      });
}

// Expects the columns in the order id, nickname, password, profile, name, email, so a query whose
// rows come here must select them that way. When a number cannot be read the answer is an error
// and *account may be partly filled, so it must not be used then.
kelBaxErrorType KelBaxPostgresAccountOfRow(const kelBaxPostgresResult &rows, int row, kelBaxUserDataType *account) {
  if (!readNumber(rows, row, 0, &account->userId) || !readNumber(rows, row, 3, &account->profile))
    return kelBaxUserFileCorrupted;
  account->nickname = rows.text(row, 1);
  account->password = rows.text(row, 2);
  account->name = rows.text(row, 4);
  account->email = rows.text(row, 5);
  return kelBaxOk;
}

kelBaxErrorType KelBaxFindPostgresAccount(kelBaxPostgresConnection &connection, const std::string &nickname,
                                          kelBaxUserDataType *record) {
  kelBaxPostgresResult rows;
  const kelBaxErrorType answer =
      connection.run("SELECT id, nickname, password, profile, name, email FROM kelbax_accounts WHERE nickname = $1",
                     {nickname}, &rows);
  if (answer != kelBaxOk)
    return answer;
  // No row is not a failure of the statement, so run answers kelBaxOk and the missing account has
  // to be recognised here. The record is left untouched in that case.
  if (rows.rows() == 0)
    return kelBaxUserNotFound;
  return KelBaxPostgresAccountOfRow(rows, 0, record);
}

// Finds the first account, from contiguous_through on, whose next id is not held, and answers that
// next id. With ids 0, 1, 2 and 5 and contiguous_through 2, the walk starts at 2, sees no 3 and
// answers 3. An unset contiguous_through starts the walk at 0, and an empty table gives 0. A value
// that is too low only costs a longer walk, while one beyond a gap would hide that gap.
kelBaxErrorType KelBaxLowestFreePostgresId(kelBaxPostgresConnection &connection, std::uint64_t *id) {
  // The walk to the first free id starts where the ids are known to run without a break, so that a
  // store without gaps finds it at once.
  kelBaxPostgresResult rows;
  const kelBaxErrorType answer =
      connection.run("SELECT COALESCE((SELECT a.id + 1 FROM kelbax_accounts a WHERE a.id >= COALESCE("
                     "(SELECT contiguous_through FROM kelbax_schema), 0) AND NOT EXISTS (SELECT 1 FROM "
                     "kelbax_accounts b WHERE b.id = a.id + 1) ORDER BY a.id LIMIT 1), 0)",
                     {}, &rows);
  if (answer != kelBaxOk)
    return answer;
  if (rows.rows() != 1 || !readNumber(rows, 0, 0, id) || !fits(*id))
    return kelBaxUserFileCorrupted;
  return kelBaxOk;
}

// Checks for conflicts, picks the lowest free id, inserts, clears old records filed under that id
// and then moves contiguous_through. The steps rely on one another, so the caller's transaction
// must keep other writers out and be rolled back when any of them fails.
kelBaxErrorType KelBaxAddPostgresAccount(kelBaxPostgresConnection &connection, kelBaxUserDataType *record) {
  kelBaxPostgresResult rows;
  // The row tells which value clashed: t when the nickname is the same, otherwise it was found by
  // its email. If account 3 holds the email and account 7 the nickname, the lowest id decides and
  // the email is reported.
  kelBaxErrorType answer =
      connection.run("SELECT nickname = $1 FROM kelbax_accounts WHERE nickname = $1 OR email = $2 ORDER BY id LIMIT 1",
                     {record->nickname, record->email}, &rows);
  if (answer != kelBaxOk)
    return answer;
  if (rows.rows() > 0)
    return rows.text(0, 0) == "t" ? kelBaxNicknameAlreadyExists : kelBaxEmailAlreadyExists;

  std::uint64_t id = 0;
  if (answer = KelBaxLowestFreePostgresId(connection, &id); answer != kelBaxOk)
    return answer;
  answer = connection.run("INSERT INTO kelbax_accounts (id, nickname, password, profile, name, email) "
                          "VALUES ($1, $2, $3, $4, $5, $6)",
                          {std::to_string(id), record->nickname, record->password, std::to_string(record->profile),
                           record->name, record->email});
  if (answer != kelBaxOk)
    return uniqueConflict(connection, answer);
  // The id must be in the record before the next call, which reads it from there to know whose old
  // records to delete. It stays in the caller's record even if a later step fails.
  record->userId = id;
  if (answer = dropLeftovers(connection, {*record}); answer != kelBaxOk)
    return answer;
  // The new id closes the first break (or extends the run), so every id up to it is taken.
  return connection.run("UPDATE kelbax_schema SET contiguous_through = $1", {std::to_string(id)});
}

// Removes the account's row only. Invitations, requests, locks, email changes and password resets
// under the id stay until a new account takes it and dropLeftovers removes them. With ids 0 to 9
// and contiguous_through 9, deleting 4 lowers it to 3. Deleting 0 leaves it at 9, since the
// remaining run 1 to 9 has no break, and deleting an id above contiguous_through changes nothing.
kelBaxErrorType KelBaxDeletePostgresAccount(kelBaxPostgresConnection &connection, std::uint64_t id) {
  kelBaxPostgresResult rows;
  kelBaxErrorType answer = connection.run("DELETE FROM kelbax_accounts WHERE id = $1", {std::to_string(id)}, &rows);
  if (answer != kelBaxOk)
    return answer;
  // A DELETE that matches nothing still succeeds, so the count of touched rows is what shows that
  // the id was not held. Returning here also keeps contiguous_through from moving for an account
  // that never existed.
  if (rows.affected() == 0)
    return kelBaxUserNotFound;
  // A break now opens at id: the run of ids ends just below it, unless id began the run. Forgetting
  // the run instead would make the next addition walk every id from the lowest (seconds at a million).
  return connection.run(
      "UPDATE kelbax_schema SET contiguous_through = CASE WHEN $1::bigint > (SELECT min(id) FROM "
      "kelbax_accounts) THEN $1::bigint - 1 ELSE contiguous_through END WHERE contiguous_through >= $1",
      {std::to_string(id)});
}

// Additions from one read of the accounts (registration, import).

kelBaxErrorType KelBaxPlacePostgresAccounts(kelBaxPostgresConnection &connection,
                                            const std::vector<kelBaxUserDataType> &accounts, kelBaxAdditionType *asked,
                                            std::vector<std::uint64_t> *ids) {
  // The ids are filled in before the conflicts are checked, so *ids may hold values even when the
  // answer is an error. They count only with kelBaxOk, and only while no other writer changes the
  // accounts before the insert.
  ids->clear();
  kelBaxPostgresResult rows;
  if (asked->idRule == kelBaxHighestFreeIdOfFirstGap) {
    // The first free id, and the account after it: the gap's highest free id is the one before.
    kelBaxErrorType answer = connection.run("SELECT EXISTS (SELECT 1 FROM kelbax_accounts)", {}, &rows);
    if (answer != kelBaxOk)
      return answer;
    // This rule needs an existing account to place the new one after, so an empty table is
    // answered as a system not configured instead of handing out id 0.
    if (rows.text(0, 0) != "t")
      return kelBaxSystemNotConfigured;
    std::uint64_t lowest = 0;
    if (answer = KelBaxLowestFreePostgresId(connection, &lowest); answer != kelBaxOk)
      return answer;
    if (answer =
            connection.run("SELECT min(id) - 1 FROM kelbax_accounts WHERE id > $1", {std::to_string(lowest)}, &rows);
        answer != kelBaxOk)
      return answer;
    // With ids 0, 1, 2 and 7 the lowest free id is 3 and the next account is 7, so the answer is
    // 6. With no account above the gap, min gives NULL and the lowest free id is kept: ids 0, 1
    // and 2 give 3. Just one id is handed out under this rule.
    std::uint64_t highest = lowest;
    if (rows.rows() == 1 && !rows.isNull(0, 0) && !readNumber(rows, 0, 0, &highest))
      return kelBaxUserFileCorrupted;
    ids->push_back(highest);
  } else if (!accounts.empty()) {
    // The gaps from the first one on, as many as there are accounts at most (each holds one id at
    // least); the last one, after the highest id, is open.
    const kelBaxErrorType answer = connection.run(
        "SELECT a.id + 1, (SELECT min(b.id) - 1 FROM kelbax_accounts b WHERE b.id > a.id) FROM kelbax_accounts a "
        "WHERE a.id >= COALESCE((SELECT contiguous_through FROM kelbax_schema), 0) AND NOT EXISTS (SELECT 1 FROM "
        "kelbax_accounts b WHERE b.id = a.id + 1) ORDER BY a.id LIMIT $1",
        {std::to_string(accounts.size())}, &rows);
    if (answer != kelBaxOk)
      return answer;
    // An empty table has no account for a gap to follow, so the ids simply count up from 0: three
    // accounts get 0, 1 and 2.
    if (rows.rows() == 0)
      for (std::uint64_t id = 0; id < accounts.size(); ++id)
        ids->push_back(id);
    // Each row is one gap, its first and last free id, and gaps are used up in ascending order.
    // With ids 0, 1, 4 and 5 held and three accounts to place, the rows are 2 to 3 and 6 to open,
    // which gives 2, 3 and 6.
    for (int row = 0; row < rows.rows() && ids->size() < accounts.size(); ++row) {
      std::uint64_t first = 0;
      // The gap after the highest id has NULL as its end, so it runs to the top of the bigint
      // range unless the row says otherwise.
      std::uint64_t last = INT64_MAX;
      if (!readNumber(rows, row, 0, &first) || (!rows.isNull(row, 1) && !readNumber(rows, row, 1, &last)))
        return kelBaxUserFileCorrupted;
      for (std::uint64_t id = first; id <= last && ids->size() < accounts.size(); ++id)
        ids->push_back(id);
    }
    // The ids were added in ascending order, so checking the last one covers the rest. Too few ids
    // means the gaps ran out before each account had one.
    if (ids->size() != accounts.size() || !fits(ids->back()))
      return kelBaxUserFileCorrupted;
  }

  // Which of the list's nicknames and addresses the table holds: two indexed lookups.
  arrayParameter nicknames;
  arrayParameter emails;
  for (const kelBaxUserDataType &account : accounts) {
    nicknames.add(account.nickname);
    emails.add(account.email);
  }
  std::set<std::string> heldNicknames;
  std::set<std::string> heldEmails;
  // The whole list goes out as one array, so the cost is one round trip however many accounts are
  // added. Only values already in the table come back, and these sets are what the new accounts
  // are compared with.
  if (const kelBaxErrorType answer = connection.run(
          "SELECT nickname FROM kelbax_accounts WHERE nickname = ANY($1::text[])", {nicknames.take()}, &rows);
      answer != kelBaxOk)
    return answer;
  for (int row = 0; row < rows.rows(); ++row)
    heldNicknames.emplace(rows.text(row, 0));
  if (const kelBaxErrorType answer =
          connection.run("SELECT email FROM kelbax_accounts WHERE email = ANY($1::text[])", {emails.take()}, &rows);
      answer != kelBaxOk)
    return answer;
  for (int row = 0; row < rows.rows(); ++row)
    heldEmails.emplace(rows.text(row, 0));
  // The outcome for the list is left in asked->conflicts even when this function then fails, so
  // the caller can see more than the first conflict, which is all the return value carries.
  asked->conflicts = KelBaxAdditionConflicts(accounts, true, heldNicknames, heldEmails);
  for (const kelBaxErrorType conflict : asked->conflicts)
    if (conflict != kelBaxOk)
      return conflict;

  // The friend is looked up only after the conflicts, so a taken nickname or address is answered
  // before a missing friend. The column names are a constant joined into the statement, while the
  // address stays a parameter, and their order has to be the one KelBaxPostgresAccountOfRow reads.
  if (asked->findFriend) {
    std::string sql = "SELECT ";
    sql += kelBaxPostgresAccountColumns;
    sql += " FROM kelbax_accounts WHERE email = $1 ORDER BY id DESC LIMIT 1";
    if (const kelBaxErrorType answer = connection.run(sql.c_str(), {asked->friendEmail}, &rows); answer != kelBaxOk)
      return answer;
    if (rows.rows() == 0)
      return kelBaxUserNotFound;
    if (const kelBaxErrorType answer = KelBaxPostgresAccountOfRow(rows, 0, &asked->friendAccount); answer != kelBaxOk)
      return answer;
  }
  return kelBaxOk;
}

// Stores accounts whose ids are already set, normally those KelBaxPlacePostgresAccounts chose, and
// idRule must be the rule they were chosen by. Under the lowest rule the list must be in ascending
// id order, because its last id is taken as the new end of the unbroken run.
kelBaxErrorType KelBaxInsertPostgresAccounts(kelBaxPostgresConnection &connection,
                                             const std::vector<kelBaxUserDataType> &accounts, kelBaxIdRuleType idRule) {
  if (accounts.empty())
    return kelBaxOk;
  // The lowest free id has to be read before the insert, since afterwards the new account may
  // itself have filled it. It is needed only under the highest rule, for the comparison at the
  // end.
  std::uint64_t lowest = 0;
  if (idRule == kelBaxHighestFreeIdOfFirstGap)
    if (const kelBaxErrorType answer = KelBaxLowestFreePostgresId(connection, &lowest); answer != kelBaxOk)
      return answer;
  kelBaxErrorType answer = insertAccounts(connection, accounts);
  if (answer == kelBaxCouldNotOpenFile && connection.lastSqlState() == kelBaxSqlUniqueViolation)
    return kelBaxNicknameAlreadyExists;
  if (answer != kelBaxOk)
    return answer;
  if (answer = dropLeftovers(connection, accounts); answer != kelBaxOk)
    return answer;
  // The lowest rule fills the gaps in order: every id up to its last one is taken. The highest rule
  // closes its gap only when the gap held one id.
  if (idRule == kelBaxHighestFreeIdOfFirstGap && accounts.front().userId != lowest)
    return kelBaxOk;
  // With a gap of 3 to 6 the highest rule stores 6 and returns above, because 3 to 5 are still
  // free and contiguous_through must stay below them. With a gap of just 3 the id equals the
  // lowest one, the gap is closed, and the value moves to 3. Under the lowest rule, ids 2, 3 and 6
  // filled around held 4 and 5 move it to 6.
  return connection.run("UPDATE kelbax_schema SET contiguous_through = $1", {std::to_string(accounts.back().userId)});
}
