#include "kelBaxPostgresStore.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxFunctions.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresRecords.h"
#include "kelBaxPostgresSchema.h"

namespace {

// As the file store's failed-logins records allow.
constexpr std::size_t longestLoginSource = 64;
// A login change's lock on its source (kelBaxStore.h): a session's advisory lock, keyed on the
// source's hash under a key of kelBax's own (a shared hash only makes two sources wait for each
// other). Taken at once when it is free; else waited for under the store's bound, which lasts only
// as long as that statement.
constexpr const char loginTryLockStatement[] = "SELECT pg_try_advisory_lock(1801675106, hashtext($1))";
constexpr const char loginLockStatement[] =
    "SELECT pg_advisory_lock(1801675106, hashtext($1)) FROM (SELECT set_config('lock_timeout', $2, true)) AS bound";
constexpr const char loginUnlockStatement[] = "SELECT pg_advisory_unlock(1801675106, hashtext($1))";
// Rows per FETCH of a stream: memory stays flat whatever the number of accounts.
constexpr const char fetchStatement[] = "FETCH 2000 FROM kelbax_accounts_stream";

// What every store refuses to stage: a text over its limit, or one a line of a file could not hold.
bool storable(std::string_view text, std::size_t limit) {
  return text.size() <= limit && text.find_first_of(std::string_view(":\n\r\0", 4)) == std::string_view::npos;
}

std::string decimal(std::uint64_t number) { return std::to_string(number); }

// A run's operations open one snapshot or change after another, each from a store of its own: the
// connection of one that ended cleanly is kept for the next one of the same settings, so that a run
// connects (and authenticates) once rather than once per step.
class parkedConnections {
public:
  static std::unique_ptr<kelBaxPostgresConnection> take(const std::string &settings) {
    const std::lock_guard<std::mutex> hold(mutex());
    if (slot().connection == nullptr || slot().settings != settings)
      return nullptr;
    return std::move(slot().connection);
  }
  static void park(const std::string &settings, std::unique_ptr<kelBaxPostgresConnection> connection) {
    const std::lock_guard<std::mutex> hold(mutex());
    slot().settings = settings;
    slot().connection = std::move(connection);
  }

private:
  struct parked {
    std::string settings;
    std::unique_ptr<kelBaxPostgresConnection> connection;
  };
  static parked &slot() {
    static parked one;
    return one;
  }
  static std::mutex &mutex() {
    static std::mutex one;
    return one;
  }
};

std::string settingsOf(const kelBaxConfigurationOptionsType &configuration) {
  return configuration.postgresUri + '\n' + configuration.postgresHost + '\n' + configuration.postgresPort + '\n' +
         configuration.postgresDatabase + '\n' + configuration.postgresUser + '\n' + configuration.postgresPasswordFile;
}

// What a snapshot and a change share: the transaction on one connection and the reads.
template <class Base> class postgresReading : public Base {
public:
  postgresReading(std::unique_ptr<kelBaxPostgresConnection> connection, std::string settings)
      : connection_(std::move(connection)), settings_(std::move(settings)) {}
  ~postgresReading() override { close(); }

  kelBaxErrorType userByNickname(std::string_view nickname, kelBaxUserDataType *account, bool *found) override {
    return lookUp("nickname = $1", std::string(nickname), account, found);
  }
  kelBaxErrorType userByEmail(std::string_view email, kelBaxUserDataType *account, bool *found) override {
    return lookUp("email = $1", std::string(email), account, found);
  }
  kelBaxErrorType userById(std::uint64_t userId, kelBaxUserDataType *account, bool *found) override {
    if (userId > INT64_MAX) {
      if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
        return admitted;
      *found = false;
      return kelBaxOk;
    }
    return lookUp("id = $1", decimal(userId), account, found);
  }

  // Nicknames are unique here: at most one account each, found by the index.
  kelBaxErrorType visitUsersNamed(std::string_view first, std::string_view second,
                                  kelBaxUserVisitor &visitor) override {
    std::vector<kelBaxUserDataType> accounts;
    for (const std::string_view nickname : {first, second == first ? std::string_view() : second}) {
      if (nickname.empty())
        continue;
      kelBaxUserDataType account;
      bool found = false;
      if (const kelBaxErrorType answer = userByNickname(nickname, &account, &found); answer != kelBaxOk)
        return answer;
      if (found)
        accounts.push_back(std::move(account));
    }
    std::sort(accounts.begin(), accounts.end(),
              [](const kelBaxUserDataType &a, const kelBaxUserDataType &b) { return a.userId < b.userId; });
    visitor.KelBaxBegin();
    for (const kelBaxUserDataType &account : accounts) {
      const kelBaxUserLineView view{account.userId,  account.nickname, account.password,
                                    account.profile, account.name,     account.email};
      if (visitor.KelBaxWants(view))
        visitor.KelBaxVisit(view);
    }
    return kelBaxOk;
  }

  kelBaxErrorType lowestFreeUserId(std::uint64_t *userId) override {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    return this->settle(KelBaxLowestFreePostgresId(*connection_, userId));
  }

  kelBaxErrorType visitUsers(kelBaxUserVisitor &visitor) override {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    std::string declare = "DECLARE kelbax_accounts_stream NO SCROLL CURSOR FOR SELECT ";
    declare += kelBaxPostgresAccountColumns;
    declare += " FROM kelbax_accounts ORDER BY id";
    kelBaxErrorType answer = connection_->run(declare.c_str());
    kelBaxPostgresResult rows;
    if (answer == kelBaxOk)
      answer = connection_->run(fetchStatement, {}, &rows);
    if (answer != kelBaxOk)
      return this->settle(answer);
    // The rows are typed and checked by the server: once the query runs, the stream reads. Only a
    // connection lost on the way can end it early, and that fails the snapshot.
    visitor.KelBaxBegin();
    kelBaxUserDataType account;
    while (rows.rows() > 0) {
      for (int row = 0; row < rows.rows(); ++row) {
        if (answer = KelBaxPostgresAccountOfRow(rows, row, &account); answer != kelBaxOk)
          return this->settle(answer);
        const kelBaxUserLineView view{account.userId,  account.nickname, account.password,
                                      account.profile, account.name,     account.email};
        if (visitor.KelBaxWants(view))
          visitor.KelBaxVisit(view);
      }
      if (answer = connection_->run(fetchStatement, {}, &rows); answer != kelBaxOk)
        return this->settle(answer);
    }
    return this->settle(connection_->run("CLOSE kelbax_accounts_stream"));
  }

  kelBaxErrorType invitations(std::vector<kelBaxInvitationDataType> *list) override {
    return readCollection(list, kelBaxPostgresInvitations,
                          [](kelBaxStoreContentsType &contents) { return &contents.invitations; });
  }
  kelBaxErrorType requests(std::vector<kelBaxRequestDataType> *list) override {
    return readCollection(list, kelBaxPostgresRequests,
                          [](kelBaxStoreContentsType &contents) { return &contents.requests; });
  }
  kelBaxErrorType lockedUsers(std::vector<kelBaxLockedUserDataType> *list) override {
    return readCollection(list, kelBaxPostgresLocks, [](kelBaxStoreContentsType &contents) { return &contents.locks; });
  }
  kelBaxErrorType emailChanges(std::vector<kelBaxEmailChangeDataType> *list) override {
    return readCollection(list, kelBaxPostgresEmailChanges,
                          [](kelBaxStoreContentsType &contents) { return &contents.emailChanges; });
  }
  kelBaxErrorType failedLogins(std::vector<kelBaxFailedLoginDataType> *list) override {
    return readCollection(list, kelBaxPostgresFailedLogins,
                          [](kelBaxStoreContentsType &contents) { return &contents.failedLogins; });
  }
  kelBaxErrorType passwordResets(std::vector<kelBaxPasswordResetDataType> *list) override {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    if (list == nullptr)
      return this->settle(kelBaxNullPointer);
    return this->settle(KelBaxReadPostgresPasswordResets(*connection_, list));
  }

  // The candidates that accounts carry, by the nickname index: nothing is kept for the addition,
  // whose own lookups are as fast.
  kelBaxErrorType freeNickname(const std::vector<std::string> &candidates, const std::string *, std::size_t *chosen,
                               std::unique_ptr<kelBaxAdditionPreparation> *preparation) override {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    if (chosen == nullptr || candidates.size() > 2)
      return this->settle(kelBaxNullPointer);
    if (preparation != nullptr)
      preparation->reset();
    const std::string first = candidates.empty() ? std::string() : candidates[0];
    const std::string second = candidates.size() < 2 ? first : candidates[1];
    kelBaxPostgresResult rows;
    if (const kelBaxErrorType answer = connection_->run(
            "SELECT bool_or(nickname = $1), bool_or(nickname = $2) FROM kelbax_accounts WHERE nickname IN ($1, $2)",
            {first, second}, &rows);
        answer != kelBaxOk)
      return this->settle(answer);
    std::size_t free = 0;
    while (free < candidates.size() && rows.rows() > 0 && rows.text(0, static_cast<int>(free)) == "t")
      ++free;
    *chosen = free;
    return kelBaxOk;
  }
  kelBaxErrorType isNew(bool *fresh) override {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    if (fresh == nullptr)
      return this->settle(kelBaxNullPointer);
    kelBaxPostgresResult rows;
    if (const kelBaxErrorType answer = connection_->run("SELECT NOT EXISTS (SELECT 1 FROM kelbax_accounts)", {}, &rows);
        answer != kelBaxOk)
      return this->settle(answer);
    *fresh = rows.rows() > 0 && rows.text(0, 0) == "t";
    return kelBaxOk;
  }

  void close() noexcept override {
    if (connection_ != nullptr && connection_->isOpen() && this->state() != kelBaxStoreCommitted)
      static_cast<void>(connection_->run("ROLLBACK"));
    // The source's lock outlives the transaction: let go of it, or of the connection, which the
    // server then ends with everything it held.
    if (holdsLoginSource_ && connection_ != nullptr &&
        (!connection_->idle() || connection_->run(loginUnlockStatement, {loginSource_}) != kelBaxOk))
      connection_.reset();
    holdsLoginSource_ = false;
    if (connection_ != nullptr && connection_->idle())
      parkedConnections::park(settings_, std::move(connection_));
    connection_.reset();
    this->markClosed();
  }

  // A login change's lock on its source, taken outside any transaction so that the transaction's
  // snapshot, taken at its first query, sees every failure the source's attempt before committed.
  kelBaxErrorType holdLoginSource(std::string_view source) {
    loginSource_ = source;
    kelBaxPostgresResult taken;
    kelBaxErrorType answer = connection_->run(loginTryLockStatement, {loginSource_}, &taken);
    if (answer == kelBaxOk && (taken.rows() != 1 || taken.text(0, 0) != "t"))
      answer = connection_->run(loginLockStatement,
                                {loginSource_, std::to_string(KelBaxPostgresLockTimeoutSeconds()) + "s"});
    holdsLoginSource_ = answer == kelBaxOk;
    return answer;
  }

  // BEGIN, the lock of a change, the check of the tables' version.
  kelBaxErrorType begin(kelBaxPostgresAccessType access) {
    const std::string lockTimeout = KelBaxPostgresLockTimeoutStatement();
    for (int attempt = 1;; ++attempt) {
      kelBaxErrorType answer =
          connection_->run(access == kelBaxPostgresReading ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                                           : "BEGIN ISOLATION LEVEL REPEATABLE READ");
      if (access == kelBaxPostgresLogin) {
        // The record of a failure waits for a change of the tables under the same bound.
        if (answer == kelBaxOk)
          answer = connection_->run(lockTimeout.c_str());
        if (answer == kelBaxOk)
          answer = KelBaxCheckPostgresSchema(*connection_);
        if (answer == kelBaxOk)
          return kelBaxOk;
        static_cast<void>(connection_->run("ROLLBACK"));
        return answer;
      }
      if (answer == kelBaxOk && access == kelBaxPostgresWriting)
        answer = connection_->run(lockTimeout.c_str());
      // The lock comes before the first query, so the transaction's snapshot is taken once it is held.
      if (answer == kelBaxOk && access == kelBaxPostgresWriting)
        answer = connection_->run(
            "LOCK TABLE kelbax_accounts, kelbax_invitations, kelbax_requests, kelbax_locks, "
            "kelbax_email_changes, kelbax_failed_logins, kelbax_password_resets, kelbax_schema IN EXCLUSIVE MODE");
      if (answer == kelBaxOk)
        answer = KelBaxCheckPostgresSchema(*connection_);
      if (answer == kelBaxOk)
        return kelBaxOk;
      const bool transient = connection_->lastFailureIsTransient();
      if (answer == kelBaxDatabaseConnectionLost || connection_->run("ROLLBACK") == kelBaxDatabaseConnectionLost)
        return kelBaxDatabaseConnectionLost;
      if (!transient)
        return answer;
      if (attempt == kelBaxPostgresTransactionAttempts)
        return kelBaxStoreBusy;
    }
  }

protected:
  kelBaxPostgresConnection &connection() { return *connection_; }
  bool holdsLoginSource() const noexcept { return holdsLoginSource_; }

private:
  kelBaxErrorType lookUp(const char *condition, const std::string &value, kelBaxUserDataType *account, bool *found) {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    std::string sql = "SELECT ";
    sql += kelBaxPostgresAccountColumns;
    sql += " FROM kelbax_accounts WHERE ";
    sql += condition;
    sql += " ORDER BY id LIMIT 1";
    kelBaxPostgresResult rows;
    if (const kelBaxErrorType answer = connection_->run(sql.c_str(), {value}, &rows); answer != kelBaxOk)
      return this->settle(answer);
    *found = rows.rows() > 0;
    if (!*found)
      return kelBaxOk;
    kelBaxUserDataType read;
    if (const kelBaxErrorType answer = KelBaxPostgresAccountOfRow(rows, 0, &read); answer != kelBaxOk)
      return this->settle(answer);
    // The stored fields only: a caller's confirmation fields stay as they are.
    account->userId = read.userId;
    account->nickname = std::move(read.nickname);
    account->password = std::move(read.password);
    account->profile = read.profile;
    account->name = std::move(read.name);
    account->email = std::move(read.email);
    return kelBaxOk;
  }

  // One statement for the kind asked for: a login reads three of them.
  template <class Record, class Member>
  kelBaxErrorType readCollection(std::vector<Record> *list, std::uint32_t kind, Member member) {
    if (const kelBaxErrorType admitted = this->admit(); admitted != kelBaxOk)
      return admitted;
    kelBaxStoreContentsType contents;
    if (const kelBaxErrorType answer = KelBaxReadPostgresCollections(*connection_, &contents, kind); answer != kelBaxOk)
      return this->settle(answer);
    *list = std::move(*member(contents));
    return kelBaxOk;
  }

  std::unique_ptr<kelBaxPostgresConnection> connection_;
  std::string settings_;
  std::string loginSource_;
  bool holdsLoginSource_ = false;
};

using postgresSnapshot = postgresReading<kelBaxStoreSnapshot>;

class postgresChange final : public postgresReading<kelBaxStoreChange> {
public:
  using postgresReading::postgresReading;

  kelBaxErrorType addUser(kelBaxUserDataType *account) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (!storableAccount(*account))
      return settle(kelBaxInvalidUserData);
    const kelBaxErrorType answer = settle(KelBaxAddPostgresAccount(connection(), account));
    added_ = added_ || answer == kelBaxOk;
    return answer;
  }

  // The tables' indexes make the lookups of a preparation unnecessary.
  kelBaxErrorType addPreparedUser(kelBaxUserDataType *account, const kelBaxAdditionPreparation *) override {
    return addUser(account);
  }
  // Additions from one read of the accounts (registration, import).
  kelBaxErrorType addUsers(std::vector<kelBaxUserDataType> *accounts, kelBaxAdditionType *asked) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (accounts == nullptr || asked == nullptr ||
        (asked->idRule == kelBaxHighestFreeIdOfFirstGap && (accounts->size() != 1 || added_)))
      return settle(kelBaxNullPointer);
    asked->conflicts.assign(accounts->size(), kelBaxOk);
    std::vector<std::uint64_t> ids;
    if (const kelBaxErrorType answer = KelBaxPlacePostgresAccounts(connection(), *accounts, asked, &ids);
        answer != kelBaxOk)
      return settle(answer);
    std::vector<kelBaxUserDataType> records(*accounts);
    for (std::size_t at = 0; at < records.size(); ++at) {
      if (!storableAccount(records[at]))
        return settle(kelBaxInvalidUserData);
      records[at].userId = ids[at];
    }
    if (asked->checkOnly)
      return kelBaxOk;
    if (const kelBaxErrorType answer = KelBaxInsertPostgresAccounts(connection(), records, asked->idRule);
        answer != kelBaxOk)
      return settle(answer);
    for (std::size_t at = 0; at < records.size(); ++at)
      (*accounts)[at].userId = ids[at];
    added_ = added_ || !records.empty();
    return kelBaxOk;
  }

  kelBaxErrorType updateUser(const kelBaxUserDataType &account) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (!storableAccount(account))
      return settle(kelBaxInvalidUserData);
    if (account.userId > INT64_MAX)
      return kelBaxOk;
    kelBaxPostgresResult rows;
    kelBaxErrorType answer = connection().run("SELECT nickname = $2 FROM kelbax_accounts WHERE (nickname = $2 OR email "
                                              "= $3) AND id <> $1 ORDER BY id LIMIT 1",
                                              {decimal(account.userId), account.nickname, account.email}, &rows);
    if (answer != kelBaxOk)
      return settle(answer);
    if (rows.rows() > 0)
      return settle(rows.text(0, 0) == "t" ? kelBaxNicknameAlreadyExists : kelBaxEmailAlreadyExists);
    return settle(connection().run("UPDATE kelbax_accounts SET nickname = $2, password = $3, profile = $4, name = $5, "
                                   "email = $6 WHERE id = $1",
                                   {decimal(account.userId), account.nickname, account.password,
                                    decimal(account.profile), account.name, account.email}));
  }

  kelBaxErrorType removeUser(std::uint64_t userId, bool) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (userId > INT64_MAX)
      return kelBaxOk;
    const kelBaxErrorType answer = KelBaxDeletePostgresAccount(connection(), userId);
    return answer == kelBaxUserNotFound ? kelBaxOk : settle(answer);
  }

  kelBaxErrorType putInvitation(const kelBaxInvitationDataType &invitation) override {
    if (!storable(invitation.temporaryPassword, kelBaxMaximumPasswordLength))
      return refuse();
    return put(
        "UPDATE kelbax_invitations SET temporary_password = $2, expiration_time = $3 WHERE seq = (SELECT min(seq) "
        "FROM kelbax_invitations WHERE user_id = $1)",
        "INSERT INTO kelbax_invitations (user_id, temporary_password, expiration_time) VALUES ($1, $2, $3)",
        {decimal(invitation.userId), invitation.temporaryPassword, decimal(invitation.expirationTime)},
        invitation.userId <= INT64_MAX && invitation.expirationTime <= INT64_MAX, "kelbax_invitations");
  }
  kelBaxErrorType removeInvitation(std::uint64_t userId) override {
    return remove("DELETE FROM kelbax_invitations WHERE user_id = $1", userId);
  }

  kelBaxErrorType putRequest(const kelBaxRequestDataType &request) override {
    if (!storable(request.password, kelBaxMaximumPasswordLength))
      return refuse();
    return put("UPDATE kelbax_requests SET expiration_time = $2, friend_id = $3, password = $4 WHERE seq = (SELECT "
               "min(seq) FROM kelbax_requests WHERE user_id = $1)",
               "INSERT INTO kelbax_requests (user_id, expiration_time, friend_id, password) VALUES ($1, $2, $3, $4)",
               {decimal(request.userId), decimal(request.expirationTime), decimal(request.friendId), request.password},
               request.userId <= INT64_MAX && request.expirationTime <= INT64_MAX && request.friendId <= INT64_MAX,
               "kelbax_requests");
  }
  kelBaxErrorType removeRequest(std::uint64_t userId) override {
    return remove("DELETE FROM kelbax_requests WHERE user_id = $1", userId);
  }

  kelBaxErrorType putLockedUser(const kelBaxLockedUserDataType &locked) override {
    return put("UPDATE kelbax_locks SET lock_time = $2, unlock_request_time = $3 WHERE user_id = $1",
               "INSERT INTO kelbax_locks (user_id, lock_time, unlock_request_time) VALUES ($1, $2, $3)",
               {decimal(locked.userId), decimal(locked.lockTime), decimal(locked.unlockRequestTime)},
               locked.userId <= INT64_MAX && locked.lockTime <= INT64_MAX && locked.unlockRequestTime <= INT64_MAX);
  }
  kelBaxErrorType removeLockedUser(std::uint64_t userId) override {
    return remove("DELETE FROM kelbax_locks WHERE user_id = $1", userId);
  }

  kelBaxErrorType putEmailChange(const kelBaxEmailChangeDataType &change) override {
    if (!storable(change.newEmail, kelBaxMaximumEmailLength) ||
        !storable(change.keyEncoding, kelBaxMaximumPasswordLength))
      return refuse();
    return put("UPDATE kelbax_email_changes SET new_email = $2, key_encoding = $3, expiration_time = $4 "
               "WHERE user_id = $1",
               "INSERT INTO kelbax_email_changes (user_id, new_email, key_encoding, expiration_time) "
               "VALUES ($1, $2, $3, $4)",
               {decimal(change.userId), change.newEmail, change.keyEncoding, decimal(change.expirationTime)},
               change.userId <= INT64_MAX && change.expirationTime <= INT64_MAX);
  }
  kelBaxErrorType removeEmailChange(std::uint64_t userId) override {
    return remove("DELETE FROM kelbax_email_changes WHERE user_id = $1", userId);
  }

  kelBaxErrorType addFailedLogin(const kelBaxFailedLoginDataType &failure) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (failure.source.empty() || !storable(failure.source, longestLoginSource) || failure.time > INT64_MAX)
      return settle(kelBaxInvalidUserData);
    return settle(connection().run("INSERT INTO kelbax_failed_logins (source, time) VALUES ($1, $2)",
                                   {failure.source, decimal(failure.time)}));
  }

  kelBaxErrorType putPasswordReset(const kelBaxPasswordResetDataType &reset) override {
    if (!digest(reset.keyDigest) || !digest(reset.passwordDigest))
      return refuse();
    return put("UPDATE kelbax_password_resets SET key_digest = $2, password_digest = $3, issue_time = $4, "
               "expiration_time = $5 WHERE seq = (SELECT min(seq) FROM kelbax_password_resets WHERE user_id = $1)",
               "INSERT INTO kelbax_password_resets (user_id, key_digest, password_digest, issue_time, "
               "expiration_time) VALUES ($1, $2, $3, $4, $5)",
               {decimal(reset.userId), reset.keyDigest, reset.passwordDigest, decimal(reset.issueTime),
                decimal(reset.expirationTime)},
               reset.userId <= INT64_MAX && reset.issueTime <= INT64_MAX && reset.expirationTime <= INT64_MAX,
               "kelbax_password_resets");
  }
  kelBaxErrorType removePasswordReset(std::uint64_t userId) override {
    return remove("DELETE FROM kelbax_password_resets WHERE user_id = $1", userId);
  }
  kelBaxErrorType prunePasswordResets(std::uint64_t now, std::uint64_t keptAfterExpiry) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    // A link goes once it expired more than keptAfterExpiry seconds ago; the statement runs whatever
    // it finds, as the files are written whatever they lose.
    const std::uint64_t before = now > keptAfterExpiry ? std::min<std::uint64_t>(now - keptAfterExpiry, INT64_MAX) : 0;
    return settle(connection().run("DELETE FROM kelbax_password_resets WHERE expiration_time < $1", {decimal(before)}));
  }

  kelBaxErrorType pruneFailedLogins(std::uint64_t now, std::uint64_t windowSeconds) override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    // A failure counts while its time is ahead of now or less than the window behind it.
    if (now > INT64_MAX || windowSeconds > now)
      return kelBaxOk;
    // Attempts of other sources prune the same rows at once: inside this transaction's snapshot a
    // row another one deleted meanwhile would fail it. Only counted failures matter to the count,
    // so the rows that no longer count go after the commit, in a statement of their own.
    if (holdsLoginSource()) {
      pruneAfterCommit_ = now - windowSeconds;
      return kelBaxOk;
    }
    return settle(
        connection().run("DELETE FROM kelbax_failed_logins WHERE time <= $1", {decimal(now - windowSeconds)}));
  }

  kelBaxErrorType commit() override {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    // A statement that failed without failing this object would make COMMIT a rollback.
    if (connection().transactionFailed())
      return settle(connection().connectionLost() ? kelBaxDatabaseConnectionLost : kelBaxCouldNotOpenFile);
    const kelBaxErrorType answer = connection().run("COMMIT");
    if (answer != kelBaxOk)
      return settle(answer);
    // The run's audit record names a change only once one is durable, as with the files.
    KelBaxAuditNoteCommit();
    markCommitted();
    // Housekeeping that decides nothing: whether it is done or not, the failure is recorded.
    if (pruneAfterCommit_.has_value())
      pruneFailedLoginsNow(*pruneAfterCommit_);
    return kelBaxOk;
  }

private:
  // Whether the change has added an account (the registration's rule must come first).
  bool added_ = false;

  static bool storableAccount(const kelBaxUserDataType &account) {
    return storable(account.nickname, kelBaxMaximumNicknameLength) &&
           storable(account.password, kelBaxMaximumPasswordLength) && storable(account.name, kelBaxMaximumNameLength) &&
           storable(account.email, kelBaxMaximumEmailLength);
  }

  // 64 lower-case hexadecimal digits, as the files hold a digest.
  static bool digest(const std::string &text) {
    return text.size() == kelBaxPasswordResetDigestLength &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
  }

  kelBaxErrorType refuse() {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    return settle(kelBaxInvalidUserData);
  }

  // As the file store does: the first record of the id is replaced in its place, else one is added.
  // orderedTable: a table of several rows per account in the order made, whose rows of the account
  // after the first go once the first is replaced (what the interface asks of such a store).
  kelBaxErrorType put(const char *update, const char *insert, const kelBaxSqlParameters &parameters, bool fitting,
                      const char *orderedTable = nullptr) {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (!fitting)
      return settle(kelBaxInvalidUserData);
    kelBaxPostgresResult rows;
    if (const kelBaxErrorType answer = connection().run(update, parameters, &rows); answer != kelBaxOk)
      return settle(answer);
    if (rows.affected() == 0)
      return settle(connection().run(insert, parameters));
    if (orderedTable == nullptr)
      return kelBaxOk;
    const std::string table = orderedTable;
    return settle(connection().run(("DELETE FROM " + table + " WHERE user_id = $1 AND seq > (SELECT min(seq) FROM " +
                                    table + " WHERE user_id = $1)")
                                       .c_str(),
                                   {parameters.front()}));
  }

  std::optional<std::uint64_t> pruneAfterCommit_;

  // In a transaction of its own, each statement seeing the latest rows: a row another attempt
  // deleted meanwhile is passed over.
  void pruneFailedLoginsNow(std::uint64_t before) {
    const std::string lockTimeout = KelBaxPostgresLockTimeoutStatement();
    kelBaxErrorType answer = connection().run("BEGIN ISOLATION LEVEL READ COMMITTED");
    if (answer == kelBaxOk)
      answer = connection().run(lockTimeout.c_str());
    if (answer == kelBaxOk)
      answer = connection().run("DELETE FROM kelbax_failed_logins WHERE time <= $1", {decimal(before)});
    if (answer == kelBaxOk)
      answer = connection().run("COMMIT");
    if (answer != kelBaxOk)
      static_cast<void>(connection().run("ROLLBACK"));
  }

  kelBaxErrorType remove(const char *sql, std::uint64_t userId) {
    if (const kelBaxErrorType admitted = admit(); admitted != kelBaxOk)
      return admitted;
    if (userId > INT64_MAX)
      return kelBaxOk;
    return settle(connection().run(sql, {decimal(userId)}));
  }
};

class postgresStore final : public kelBaxStore {
public:
  explicit postgresStore(const kelBaxConfigurationOptionsType &configuration) : configuration_(configuration) {}

  kelBaxErrorType openSnapshot(std::unique_ptr<kelBaxStoreSnapshot> *snapshot) override {
    return open<postgresSnapshot>(kelBaxPostgresReading, snapshot);
  }
  kelBaxErrorType openChange(std::unique_ptr<kelBaxStoreChange> *change) override {
    return open<postgresChange>(kelBaxPostgresWriting, change);
  }
  // No table lock: the source's lock alone, so that the logins of every host and source, and the
  // readers, go on side by side; a change of the tables waits only for a login's record.
  kelBaxErrorType openLoginChange(std::string_view source, std::unique_ptr<kelBaxStoreChange> *change) override {
    return open<postgresChange>(kelBaxPostgresLogin, change, source);
  }

  // A snapshot of its own: the tables have no look without a transaction.
  kelBaxErrorType looksNew(bool *fresh) override {
    std::unique_ptr<kelBaxStoreSnapshot> snapshot;
    if (const kelBaxErrorType answer = openSnapshot(&snapshot); answer != kelBaxOk)
      return answer;
    const kelBaxErrorType answer = snapshot->isNew(fresh);
    snapshot->close();
    return answer;
  }

private:
  template <class Reading, class Interface>
  kelBaxErrorType open(kelBaxPostgresAccessType access, std::unique_ptr<Interface> *reading,
                       std::string_view source = {}) {
    if (reading == nullptr)
      return kelBaxNullPointer;
    const std::string settings = settingsOf(configuration_);
    const auto begin = [&](Reading &opened) {
      if (access == kelBaxPostgresLogin)
        if (const kelBaxErrorType held = opened.holdLoginSource(source); held != kelBaxOk)
          return held;
      return opened.begin(access);
    };
    if (auto parked = parkedConnections::take(settings); parked != nullptr) {
      auto reused = std::make_unique<Reading>(std::move(parked), settings);
      const kelBaxErrorType answer = begin(*reused);
      if (answer == kelBaxOk) {
        *reading = std::move(reused);
        return kelBaxOk;
      }
      // A lock not had in time is the answer: a new connection would only wait as long again.
      if (answer != kelBaxDatabaseConnectionLost)
        return answer;
      // A kept connection that the server has dropped meanwhile: a new one instead.
    }
    auto connection = std::make_unique<kelBaxPostgresConnection>();
    if (const kelBaxErrorType answer = connection->open(configuration_); answer != kelBaxOk)
      return answer;
    auto opened = std::make_unique<Reading>(std::move(connection), settings);
    if (const kelBaxErrorType answer = begin(*opened); answer != kelBaxOk)
      return answer;
    *reading = std::move(opened);
    return kelBaxOk;
  }

  const kelBaxConfigurationOptionsType &configuration_;
};

} // namespace

kelBaxErrorType KelBaxOpenPostgresStore(const kelBaxConfigurationOptionsType &configuration,
                                        std::unique_ptr<kelBaxStore> *store) {
  if (store == nullptr)
    return kelBaxNullPointer;
  *store = std::make_unique<postgresStore>(configuration);
  return kelBaxOk;
}
