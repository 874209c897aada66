// What the profile numbers mean. A smaller number carries more rights over accounts of greater ones
// (the maintenance commands' rule); these few numbers carry a meaning of their own.
#pragma once

#include <cstdint>

// The first account, made by -C, and no other.
inline constexpr std::uint64_t kelBaxAdministratorProfile = 1;
// The only profile whose holders may set other users' passwords and look after locked accounts.
inline constexpr std::uint64_t kelBaxPasswordAdministratorProfile = 2;
// An account made by a registration request, until its friend approves it.
inline constexpr std::uint64_t kelBaxRequestingProfile = 4;
