// Which failed logins count, and against whom: the rules every store's failed-login records follow.
//
// A source is "uid-<decimal>" for a caller of the command line (his real user id) and
// "ip-<address>" for a client of a web page, the address in its canonical text with every ":"
// written as "-" (the field separator stays out of it); an IPv6 client counts by its /64 network,
// "ip-2001-db8-0-1--/64", since one host commonly holds every address of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxStoreRecords.h"

// The longest source text ("ip-" and a /64 network are far shorter).
inline constexpr std::size_t kelBaxMaximumLoginSourceLength = 64;

// Whether a failure at time still counts at now: for windowSeconds from its second on (a time
// ahead of now, from a clock set back, counts too).
bool KelBaxFailedLoginCounts(const kelBaxFailedLoginDataType &record, std::uint64_t now, std::uint64_t windowSeconds);

// The failures of source that count at now.
std::uint64_t KelBaxCountFailedLogins(const std::vector<kelBaxFailedLoginDataType> &list, std::string_view source,
                                      std::uint64_t now, std::uint64_t windowSeconds);

// Drops every failure that no longer counts at now, keeping the order of the others.
void KelBaxPruneFailedLogins(std::vector<kelBaxFailedLoginDataType> &list, std::uint64_t now,
                             std::uint64_t windowSeconds);

// The source of a caller's real user id.
std::string KelBaxLoginSourceOfUid(std::uint64_t uid);

// The source of a client's address as the web server gives it (REMOTE_ADDR): IPv4, or IPv6 with or
// without a zone ("%eth0", dropped); an IPv4 address mapped into IPv6 counts as itself. Nothing for
// any other text.
std::optional<std::string> KelBaxLoginSourceOfAddress(std::string_view address);
