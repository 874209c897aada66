// One connection to the PostgreSQL store, its statements (always with parameters, never with text
// pasted into them) and its transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxLibpq.h"

// A statement's rows; empty when it gave none. Owns its PGresult.
class kelBaxPostgresResult {
public:
  kelBaxPostgresResult() = default;
  kelBaxPostgresResult(const kelBaxLibpqType *library, PGresult *result) noexcept
      : library_(library), result_(result) {}
  kelBaxPostgresResult(kelBaxPostgresResult &&other) noexcept;
  kelBaxPostgresResult &operator=(kelBaxPostgresResult &&other) noexcept;
  kelBaxPostgresResult(const kelBaxPostgresResult &) = delete;
  kelBaxPostgresResult &operator=(const kelBaxPostgresResult &) = delete;
  ~kelBaxPostgresResult();

  int rows() const noexcept;
  std::string_view text(int row, int column) const noexcept;
  bool isNull(int row, int column) const noexcept;
  // A bigint column; false when it is not a number that fits.
  bool number(int row, int column, std::uint64_t *value) const noexcept;
  // Rows an INSERT, UPDATE or DELETE touched.
  std::uint64_t affected() const noexcept;
  // PGRES_FATAL_ERROR without a result (the client ran out of memory).
  ExecStatusType status() const noexcept;
  // The SQLSTATE of a failure; empty when there is none.
  std::string sqlState() const;

private:
  const kelBaxLibpqType *library_ = nullptr;
  PGresult *result_ = nullptr;
};

// Text parameters of a statement, $1 onwards; nullopt is SQL NULL.
using kelBaxSqlParameters = std::vector<std::optional<std::string>>;

// The five characters of a failed statement's SQLSTATE that the store tells apart.
inline constexpr const char kelBaxSqlUniqueViolation[] = "23505";
inline constexpr const char kelBaxSqlSerializationFailure[] = "40001";
inline constexpr const char kelBaxSqlDeadlock[] = "40P01";

class kelBaxPostgresConnection {
public:
  kelBaxPostgresConnection() = default;
  kelBaxPostgresConnection(const kelBaxPostgresConnection &) = delete;
  kelBaxPostgresConnection &operator=(const kelBaxPostgresConnection &) = delete;
  ~kelBaxPostgresConnection();

  // Loads libpq (80) and connects with the configuration's settings: the URI first, then each of
  // host, port, database and user that is set, the password read from the password file (29 when it
  // cannot be read). 81 when the server cannot be reached or refuses the role. A privileged run
  // connects with nothing of its caller's environment: libpq's PG* variables are dropped first.
  kelBaxErrorType open(const kelBaxConfigurationOptionsType &configuration);
  void close() noexcept;
  bool isOpen() const noexcept { return connection_ != nullptr; }

  // One statement. On failure the SQLSTATE is kept (lastSqlState) and the answer is: 82 when the
  // connection is gone, 65 for a lock not had in time, 83 for a table or column that is not there,
  // 29 for anything else the server refused (unique violations included: the caller, who knows the
  // column, says which).
  kelBaxErrorType run(const char *sql, const kelBaxSqlParameters &parameters = {},
                      kelBaxPostgresResult *result = nullptr);
  const std::string &lastSqlState() const noexcept { return sqlState_; }
  // Whether the transaction under way has met an error: the server would answer its COMMIT with a
  // rollback, which must never pass for a commit.
  bool transactionFailed() const noexcept;
  // Whether the connection is known to be gone.
  bool connectionLost() const noexcept;
  // Whether it is open, sound and outside any transaction: fit for another one.
  bool idle() const noexcept;
  // Whether the last failure was one that a transaction run again may not meet (serialisation, deadlock).
  bool lastFailureIsTransient() const noexcept;

private:
  const kelBaxLibpqType *library_ = nullptr;
  PGconn *connection_ = nullptr;
  std::string sqlState_;
};

enum kelBaxPostgresAccessType : std::uint32_t {
  // A consistent snapshot, read only.
  kelBaxPostgresReading = 0,
  // The one writer: the store's tables locked against every other writer (readers go on).
  kelBaxPostgresWriting = 1,
  // One login attempt: its source's lock, held from before the snapshot to the change's close, and
  // no table lock.
  kelBaxPostgresLogin = 2,
};

// The bound on waiting for the store's tables, in seconds: the build's store lock bound, which an
// unprivileged run may shorten or lengthen with KEL_BAX_STORE_LOCK_TIMEOUT as for the files.
unsigned KelBaxPostgresLockTimeoutSeconds();

// The statement that sets it for the transaction under way.
std::string KelBaxPostgresLockTimeoutStatement();

// How often a transaction that met a serialisation failure or a deadlock is run again.
inline constexpr int kelBaxPostgresTransactionAttempts = 5;

// Runs body inside one transaction: REPEATABLE READ; for writing, the store's tables locked IN
// EXCLUSIVE MODE first under a lock timeout of the build's store lock bound (65 when it passes).
// body's kelBaxOk commits; any other answer rolls back and is returned. A serialisation failure or a
// deadlock (in body or at commit) rolls back and runs body again, up to the attempts above (then 65).
// A lost connection is 82: the server drops an unfinished transaction whole.
kelBaxErrorType KelBaxRunPostgresTransaction(kelBaxPostgresConnection &connection, kelBaxPostgresAccessType access,
                                             const std::function<kelBaxErrorType(kelBaxPostgresConnection &)> &body);
