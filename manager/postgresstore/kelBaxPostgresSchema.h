// The tables of the PostgreSQL store and their version.
//
// kelbax_schema       one row: the version, and how far the ids run without a break (below)
// kelbax_accounts     id (the key), nickname and email each unique, password encoding, profile, name
// kelbax_invitations  user_id, temporary password encoding, expiration time; in the order made
// kelbax_requests     expiration time, friend_id, user_id, password encoding; in the order made
// kelbax_locks        user_id (the key), lock time, unlock request time
// kelbax_email_changes user_id (the key), new e-mail address, key encoding, expiration time
// kelbax_failed_logins source, time; oldest first
// kelbax_password_resets user_id, digests of the link's key and of the password encoding, issue and
//                     expiration times; in the order mailed (version 2 on)
//
// Times are seconds since the epoch, as in the files; the rows of the ordered tables carry a
// position of their own (seq) so that they read back in the order the files keep. Ids are bigint:
// an id above 2^63 - 1, which no store reaches, is refused. A profile is numeric(20), since any
// 64-bit profile is a valid one (a higher number, fewer rights; version 3 on).
#pragma once

#include <cstdint>

#include "kelBaxErrors.h"
#include "kelBaxPostgresConnection.h"

// The version these tables have; a store of any other is refused with 83 (version 1 had no
// password resets, version 2 no profile above 2^63 - 1: its database is made again with -P, and
// the move).
inline constexpr std::uint32_t kelBaxPostgresSchemaVersion = 3;

// Creates every table in one transaction. 84 when a kelbax_schema table is there already (nothing
// is touched); then the codes of the connection.
kelBaxErrorType KelBaxCreatePostgresSchema(kelBaxPostgresConnection &connection);

// Whether the database holds the tables of this version: kelBaxOk, else 83. To be called inside a
// transaction or on its own.
kelBaxErrorType KelBaxCheckPostgresSchema(kelBaxPostgresConnection &connection);
