/*
 * Wraps a libpq connection and its results in owning types and runs work inside transactions.
 * open() loads the function table, gathers the settings and connects; run() sends one statement
 * and turns its outcome into an error code, keeping the SQLSTATE of a failure until the next run.
 * KelBaxRunPostgresTransaction builds on these: it begins, locks for writers, calls the body, then
 * commits or rolls back, and it repeats the whole when the failure was a serialization conflict or
 * a deadlock.
 */
#include "kelBaxPostgresConnection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kelBaxBuildSettings.h"
#include "kelBaxDescriptor.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSecret.h"

extern char **environ;

namespace {

// The first line of the password file, without its newline, into password. Only a regular file.
kelBaxErrorType readPasswordFile(const std::string &fileName, kelBaxSecret &password) {
  const kelBaxDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid())
    return kelBaxCouldNotOpenFile;
  password.clear();
  // The two extra bytes leave room for a password of full capacity with its line ending, and let a
  // longer first line show as too long instead of being cut to fit.
  char buffer[kelBaxSecret::kelBaxCapacity + 2];
  std::size_t length = 0;
  // One read may give less than was asked for, so reading goes on until the buffer is full or the
  // file ends.
  while (length < sizeof buffer) {
    const ssize_t got = read(file.get(), buffer + length, sizeof buffer - length);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      KelBaxWipeMemory(buffer, sizeof buffer);
      return kelBaxCouldNotOpenFile;
    }
    if (got == 0)
      break;
    length += static_cast<std::size_t>(got);
  }
  // Stopping at a carriage return as well gives the same password for files with Windows line
  // endings.
  std::size_t end = 0;
  while (end < length && buffer[end] != '\n' && buffer[end] != '\r')
    ++end;
  // An empty first line is refused before assign is called; a refusal by assign gives the same
  // error.
  const bool kept = end > 0 && password.assign(std::string_view(buffer, end));
  KelBaxWipeMemory(buffer, sizeof buffer);
  return kept ? kelBaxOk : kelBaxInvalidPassword;
}

// libpq takes its defaults from PGHOST, PGPASSFILE, PGSERVICEFILE and the like: a caller of a
// set-user-id run must choose none of them.
void dropLibpqEnvironment() {
  // Names are gathered first and removed afterwards, because unsetenv changes the very array the
  // loop walks.
  std::vector<std::string> names;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "PG", 2) == 0) {
      const char *equals = std::strchr(*entry, '=');
      names.emplace_back(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
    }
  for (const std::string &name : names)
    unsetenv(name.c_str());
}

// Takes the place of libpq's default processor, which prints notices to standard error.
void ignoreNotice(void *, const char *) {}

} // namespace

kelBaxPostgresResult::kelBaxPostgresResult(kelBaxPostgresResult &&other) noexcept
    : library_(other.library_), result_(other.result_) {
  // The source gives up the result, so that just one object clears it.
  other.result_ = nullptr;
}

kelBaxPostgresResult &kelBaxPostgresResult::operator=(kelBaxPostgresResult &&other) noexcept {
  // Without this test a self-move would clear the result and then go on to use it.
  if (this != &other) {
    if (result_ != nullptr)
      library_->clear(result_);
    library_ = other.library_;
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

kelBaxPostgresResult::~kelBaxPostgresResult() {
  if (result_ != nullptr)
    library_->clear(result_);
}

int kelBaxPostgresResult::rows() const noexcept { return result_ == nullptr ? 0 : library_->ntuples(result_); }

std::string_view kelBaxPostgresResult::text(int row, int column) const noexcept {
  if (result_ == nullptr)
    return {};
  // The view points into the result and is good only as long as this object keeps it.
  return {library_->getvalue(result_, row, column),
          static_cast<std::size_t>(library_->getlength(result_, row, column))};
}

// A missing result reads as null, so callers need no separate test for it.
bool kelBaxPostgresResult::isNull(int row, int column) const noexcept {
  return result_ == nullptr || library_->getisnull(result_, row, column) != 0;
}

// Accepts plain decimal digits only and writes *value only on success. A null field has empty text
// in libpq and is therefore refused.
bool kelBaxPostgresResult::number(int row, int column, std::uint64_t *value) const noexcept {
  const std::string_view digits = text(row, column);
  if (digits.empty() || digits.size() > 20)
    return false;
  std::uint64_t result = 0;
  for (const char character : digits) {
    if (character < '0' || character > '9')
      return false;
    const auto digit = static_cast<std::uint64_t>(character - '0');
    // Tested before multiplying, so nothing wraps. With 1844674407370955161 read so far, a next
    // digit 5 gives UINT64_MAX and passes; for a 6 the limit falls to 1844674407370955160 and the
    // number is refused.
    if (result > (UINT64_MAX - digit) / 10)
      return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

std::uint64_t kelBaxPostgresResult::affected() const noexcept {
  if (result_ == nullptr)
    return 0;
  // libpq gives the count as text, which is empty for commands that have none; that reads as 0.
  return std::strtoull(library_->cmdTuples(result_), nullptr, 10);
}

ExecStatusType kelBaxPostgresResult::status() const noexcept {
  return result_ == nullptr ? PGRES_FATAL_ERROR : library_->resultStatus(result_);
}

std::string kelBaxPostgresResult::sqlState() const {
  // The field is null when the failure carries no SQLSTATE, and a std::string must not be built
  // from a null pointer.
  const char *state = result_ == nullptr ? nullptr : library_->resultErrorField(result_, PG_DIAG_SQLSTATE);
  return state != nullptr ? std::string(state) : std::string();
}

kelBaxPostgresConnection::~kelBaxPostgresConnection() { close(); }

void kelBaxPostgresConnection::close() noexcept {
  if (connection_ != nullptr)
    library_->finish(connection_);
  connection_ = nullptr;
}

kelBaxErrorType kelBaxPostgresConnection::open(const kelBaxConfigurationOptionsType &configuration) {
  // Opening again first ends any earlier connection, so its handle is not lost.
  close();
  if (const kelBaxErrorType loaded = KelBaxLoadLibpq(&library_); loaded != kelBaxOk)
    return loaded;
  kelBaxSecret password;
  // Declared after password and so destroyed before it, while the secret still exists, on every
  // return below.
  const kelBaxWipeOnExit wipe(password);
  if (!configuration.postgresPasswordFile.empty())
    if (const kelBaxErrorType read = readPasswordFile(configuration.postgresPasswordFile, password); read != kelBaxOk)
      return read;
  const bool privileged = KelBaxIsPrivilegedRun();
  if (privileged)
    dropLibpqEnvironment();

  // Kept in a named string because the arrays below hold only pointers, which must stay good until
  // the connect call.
  const std::string connectTimeout = std::to_string(KelBaxPostgresLockTimeoutSeconds());
  std::vector<const char *> keywords;
  std::vector<const char *> values;
  // An empty setting is left out, so the URI's part or libpq's own default stands.
  const auto add = [&](const char *keyword, const std::string &value) {
    if (!value.empty()) {
      keywords.push_back(keyword);
      values.push_back(value.c_str());
    }
  };
  // The URI goes in as the database name, which libpq expands; the keys after it override its parts.
  add("dbname", configuration.postgresUri);
  add("host", configuration.postgresHost);
  add("port", configuration.postgresPort);
  // libpq expands only the first dbname as a connection string; a later one is a plain name that
  // overrides the URI's database.
  if (!configuration.postgresDatabase.empty()) {
    keywords.push_back("dbname");
    values.push_back(configuration.postgresDatabase.c_str());
  }
  add("user", configuration.postgresUser);
  if (!password.empty()) {
    keywords.push_back("password");
    values.push_back(password.c_str());
  }
  add("connect_timeout", connectTimeout);
  keywords.push_back("application_name");
  values.push_back("kelBax");
  // The only password a privileged run uses is the password file's; no one's ~/.pgpass.
  if (privileged) {
    keywords.push_back("passfile");
    values.push_back("/dev/null");
  }
  // Both arrays stay in step, entry by entry, and libpq stops at the null keyword.
  keywords.push_back(nullptr);
  values.push_back(nullptr);

  // Without a URI nothing is expanded, so a configured database name that looks like a connection
  // string is still taken as a name.
  connection_ = library_->connectdbParams(keywords.data(), values.data(), configuration.postgresUri.empty() ? 0 : 1);
  if (connection_ == nullptr)
    return kelBaxCouldNotAllocateMemory;
  // libpq returns a handle even when connecting failed, and that handle has to be finished as
  // well.
  if (library_->status(connection_) != CONNECTION_OK) {
    close();
    return kelBaxDatabaseUnreachable;
  }
  library_->setNoticeProcessor(connection_, ignoreNotice, nullptr);
  return kelBaxOk;
}

kelBaxErrorType kelBaxPostgresConnection::run(const char *sql, const kelBaxSqlParameters &parameters,
                                              kelBaxPostgresResult *result) {
  // Cleared first, so that lastFailureIsTransient() speaks of this statement and not of an earlier
  // one.
  sqlState_.clear();
  if (connection_ == nullptr)
    return kelBaxDatabaseConnectionLost;
  std::vector<const char *> values;
  values.reserve(parameters.size());
  // A parameter without a value becomes a null pointer, which libpq sends as SQL NULL. The others
  // point into parameters, which outlives the call.
  for (const std::optional<std::string> &parameter : parameters)
    values.push_back(parameter ? parameter->c_str() : nullptr);
  // Types are left to the server, and parameters and results travel as text, which is what
  // number() expects. The answer owns the result at once, so every return below clears it.
  kelBaxPostgresResult answer(library_, library_->execParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                                             values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = answer.status();
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    if (result != nullptr)
      *result = std::move(answer);
    return kelBaxOk;
  }
  sqlState_ = answer.sqlState();
  // Tested before the other codes, since a broken connection often leaves no SQLSTATE at all.
  if (library_->status(connection_) != CONNECTION_OK || sqlState_.starts_with("08"))
    return kelBaxDatabaseConnectionLost;
  // A lock not had within lock_timeout, or a statement cancelled by its own timeout.
  if (sqlState_ == "55P03" || sqlState_ == "57014")
    return kelBaxStoreBusy;
  // These are the codes for an undefined table and an undefined column.
  if (sqlState_ == "42P01" || sqlState_ == "42703")
    return kelBaxDatabaseSchemaMismatch;
  // With the connection still up, this is how a null result from libpq shows, which it returns
  // when memory runs out.
  if (status == PGRES_FATAL_ERROR && sqlState_.empty())
    return kelBaxCouldNotAllocateMemory;
  return kelBaxCouldNotOpenFile;
}

// Meaningful only between BEGIN and the end of the transaction: an idle connection counts as
// failed too.
bool kelBaxPostgresConnection::transactionFailed() const noexcept {
  return connection_ == nullptr || library_->transactionStatus(connection_) != PQTRANS_INTRANS;
}

bool kelBaxPostgresConnection::connectionLost() const noexcept {
  // The status is the one libpq noted at its last traffic; asking for it sends nothing to the
  // server.
  return connection_ == nullptr || library_->status(connection_) != CONNECTION_OK;
}

bool kelBaxPostgresConnection::idle() const noexcept {
  return !connectionLost() && library_->transactionStatus(connection_) == PQTRANS_IDLE;
}

bool kelBaxPostgresConnection::lastFailureIsTransient() const noexcept {
  return sqlState_ == kelBaxSqlSerializationFailure || sqlState_ == kelBaxSqlDeadlock;
}

unsigned KelBaxPostgresLockTimeoutSeconds() {
  // A privileged run takes no bound from an environment its caller chose.
  if (!KelBaxIsPrivilegedRun())
    if (const char *value = std::getenv("KEL_BAX_STORE_LOCK_TIMEOUT"); value != nullptr) {
      unsigned long seconds = 0;
      const std::string_view digits(value);
      // Five digits are enough for the upper bound of 86400 and keep the sum far from overflow.
      // "00030" gives 30, while "0", "90000" and "5s" fall back to the built value.
      bool valid = !digits.empty() && digits.size() <= 5;
      for (const char character : digits)
        if (character < '0' || character > '9')
          valid = false;
        else
          seconds = seconds * 10 + static_cast<unsigned long>(character - '0');
      if (valid && seconds >= 1 && seconds <= 86400)
        return static_cast<unsigned>(seconds);
    }
  return kelBaxStoreLockTimeoutSeconds;
}

std::string KelBaxPostgresLockTimeoutStatement() {
  // SET LOCAL ends with its transaction, so this has to be sent again after each BEGIN. A bound of
  // 30 gives lock_timeout = '30s'.
  return "SET LOCAL lock_timeout = '" + std::to_string(KelBaxPostgresLockTimeoutSeconds()) + "s'";
}

// The body may run several times, once for each attempt, so whatever it changes outside the
// database must stand being repeated.
kelBaxErrorType KelBaxRunPostgresTransaction(kelBaxPostgresConnection &connection, kelBaxPostgresAccessType access,
                                             const std::function<kelBaxErrorType(kelBaxPostgresConnection &)> &body) {
  const std::string lockTimeout = KelBaxPostgresLockTimeoutStatement();
  for (int attempt = 1;; ++attempt) {
    kelBaxErrorType answer =
        connection.run(access == kelBaxPostgresReading ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                                       : "BEGIN ISOLATION LEVEL REPEATABLE READ");
    // The lock comes before the first query, so the transaction's snapshot is taken only once it is held.
    if (answer == kelBaxOk && access == kelBaxPostgresWriting)
      answer = connection.run(lockTimeout.c_str());
    // EXCLUSIVE mode keeps other writers out but still lets plain reads through, so reading
    // transactions need no lock and work on their snapshot.
    if (answer == kelBaxOk && access == kelBaxPostgresWriting)
      answer = connection.run("LOCK TABLE kelbax_accounts, kelbax_invitations, kelbax_requests, kelbax_locks, "
                              "kelbax_email_changes, kelbax_failed_logins, kelbax_password_resets IN EXCLUSIVE MODE");
    if (answer == kelBaxOk)
      answer = body(connection);
    // Catches a body that answers kelBaxOk although one of its statements failed. PostgreSQL
    // answers COMMIT in such a transaction with a rollback and no error, so lost work would pass
    // for success.
    if (answer == kelBaxOk && connection.transactionFailed())
      answer = connection.connectionLost() ? kelBaxDatabaseConnectionLost : kelBaxCouldNotOpenFile;
    if (answer == kelBaxOk) {
      answer = connection.run("COMMIT");
      if (answer == kelBaxOk)
        return kelBaxOk;
    }
    // Read before ROLLBACK, because that run clears the SQLSTATE this depends on.
    const bool transient = connection.lastFailureIsTransient();
    if (answer == kelBaxDatabaseConnectionLost)
      return answer;
    // Whatever the body answered, nothing of it stays.
    if (connection.run("ROLLBACK") == kelBaxDatabaseConnectionLost)
      return kelBaxDatabaseConnectionLost;
    if (!transient)
      return answer;
    // After the last attempt a conflict that would not go away is reported as a busy store.
    if (attempt == kelBaxPostgresTransactionAttempts)
      return kelBaxStoreBusy;
  }
}
