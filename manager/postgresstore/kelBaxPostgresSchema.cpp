/*
 * Sets up the database side of the store: one function builds the tables, the other tells whether
 * a database holds them in the expected version. Creation runs the statement list from top to
 * bottom inside a single transaction and ends with the row that records the version. The check
 * reads that row back, and the store runs it in each transaction it begins, before any record is
 * read or changed.
 */
#include "kelBaxPostgresSchema.h"

#include <string>

namespace {

// contiguous_through: every id from the lowest one up to it is taken (NULL: not known, so an
// addition looks from the lowest id). It only saves the search for the first free id its walk.
constexpr const char *const schemaStatements[] = {
    "CREATE TABLE kelbax_schema (version integer NOT NULL, contiguous_through bigint)",
    "CREATE TABLE kelbax_accounts (id bigint PRIMARY KEY CHECK (id >= 0), nickname text NOT NULL UNIQUE, "
    "password text NOT NULL, profile numeric(20) NOT NULL CHECK (profile BETWEEN 0 AND 18446744073709551615), "
    "name text NOT NULL, "
    "email text NOT NULL UNIQUE)",
    "CREATE TABLE kelbax_invitations (seq bigserial PRIMARY KEY, user_id bigint NOT NULL CHECK (user_id >= 0), "
    "temporary_password text NOT NULL, expiration_time bigint NOT NULL CHECK (expiration_time >= 0))",
    "CREATE INDEX kelbax_invitations_user ON kelbax_invitations (user_id)",
    "CREATE TABLE kelbax_requests (seq bigserial PRIMARY KEY, expiration_time bigint NOT NULL "
    "CHECK (expiration_time >= 0), friend_id bigint NOT NULL CHECK (friend_id >= 0), user_id bigint NOT NULL "
    "CHECK (user_id >= 0), password text NOT NULL)",
    "CREATE INDEX kelbax_requests_user ON kelbax_requests (user_id)",
    "CREATE INDEX kelbax_requests_friend ON kelbax_requests (friend_id)",
    "CREATE TABLE kelbax_locks (user_id bigint PRIMARY KEY CHECK (user_id >= 0), lock_time bigint NOT NULL "
    "CHECK (lock_time >= 0), unlock_request_time bigint NOT NULL CHECK (unlock_request_time >= 0))",
    "CREATE TABLE kelbax_email_changes (user_id bigint PRIMARY KEY CHECK (user_id >= 0), new_email text NOT NULL, "
    "key_encoding text NOT NULL, expiration_time bigint NOT NULL CHECK (expiration_time >= 0))",
    "CREATE TABLE kelbax_failed_logins (seq bigserial PRIMARY KEY, source text NOT NULL, time bigint NOT NULL "
    "CHECK (time >= 0))",
    "CREATE INDEX kelbax_failed_logins_source ON kelbax_failed_logins (source, time)",
    "CREATE TABLE kelbax_password_resets (seq bigserial PRIMARY KEY, user_id bigint NOT NULL CHECK (user_id >= 0), "
    "key_digest text NOT NULL, password_digest text NOT NULL, issue_time bigint NOT NULL CHECK (issue_time >= 0), "
    "expiration_time bigint NOT NULL CHECK (expiration_time >= 0))",
    "CREATE INDEX kelbax_password_resets_user ON kelbax_password_resets (user_id)",
};

} // namespace

kelBaxErrorType KelBaxCreatePostgresSchema(kelBaxPostgresConnection &connection) {
  if (const kelBaxErrorType begun = connection.run("BEGIN"); begun != kelBaxOk)
    return begun;
  // The first error is the one reported, unless the connection goes: one already lost has nothing
  // left to roll back, and one lost during the ROLLBACK replaces the earlier code.
  const auto fail = [&connection](kelBaxErrorType answer) {
    if (answer != kelBaxDatabaseConnectionLost && connection.run("ROLLBACK") == kelBaxDatabaseConnectionLost)
      return kelBaxDatabaseConnectionLost;
    return answer;
  };
  // Two runs creating at once: the second one waits for the first's transaction, then finds its table.
  kelBaxErrorType answer = connection.run("SELECT pg_advisory_xact_lock(7420118)");
  kelBaxPostgresResult found;
  // to_regclass gives NULL for an unknown name where a plain SELECT from the table would fail and
  // abort the transaction.
  if (answer == kelBaxOk)
    answer = connection.run("SELECT to_regclass('kelbax_schema') IS NOT NULL", {}, &found);
  if (answer != kelBaxOk)
    return fail(answer);
  // The table's presence alone decides, whatever version it records.
  if (found.text(0, 0) == "t")
    return fail(kelBaxDatabaseSchemaExists);
  // PostgreSQL rolls back DDL too, so a failure at the third statement also undoes the first two.
  // An index must follow its table in the list.
  for (const char *statement : schemaStatements)
    if (answer = connection.run(statement); answer != kelBaxOk)
      return fail(answer);
  // contiguous_through is left out and so starts as NULL.
  answer =
      connection.run("INSERT INTO kelbax_schema (version) VALUES ($1)", {std::to_string(kelBaxPostgresSchemaVersion)});
  if (answer != kelBaxOk)
    return fail(answer);
  // A COMMIT the server refuses has already ended the transaction, so its code skips fail.
  return connection.run("COMMIT");
}

kelBaxErrorType KelBaxCheckPostgresSchema(kelBaxPostgresConnection &connection) {
  kelBaxPostgresResult version;
  const kelBaxErrorType answer = connection.run("SELECT version FROM kelbax_schema", {}, &version);
  // Inside a transaction a failed query leaves it aborted, and the ROLLBACK is the caller's.
  if (answer != kelBaxOk)
    return answer;
  // Exactly one row must be there, compared as text: a stored 2 reads as "2", differs from "3" and
  // is a mismatch, as is an empty table.
  return version.rows() == 1 && version.text(0, 0) == std::to_string(kelBaxPostgresSchemaVersion)
             ? kelBaxOk
             : kelBaxDatabaseSchemaMismatch;
}
