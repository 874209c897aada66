/*
 * Decides which failed logins still count within a window, and turns a user id or a client address
 * into the source text they are counted under. Counting and pruning share one test, so a prune
 * drops only what a count at the same time and window would leave out. Addresses are parsed and
 * printed again, so that different spellings of one address give one source.
 */
#include "kelBaxFailedLoginRules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <iterator>
#include <netinet/in.h>

namespace {

std::string addressSource(std::string text) {
  std::replace(text.begin(), text.end(), ':', '-');
  return "ip-" + text;
}

} // namespace

bool KelBaxFailedLoginCounts(const kelBaxFailedLoginDataType &record, std::uint64_t now, std::uint64_t windowSeconds) {
  // Testing for a time ahead first also keeps the unsigned subtraction from wrapping round. With a
  // window of 150, an age of 149 counts and 150 does not.
  return record.time >= now || now - record.time < windowSeconds;
}

std::uint64_t KelBaxCountFailedLogins(const std::vector<kelBaxFailedLoginDataType> &list, std::string_view source,
                                      std::uint64_t now, std::uint64_t windowSeconds) {
  return static_cast<std::uint64_t>(std::count_if(list.begin(), list.end(), [&](const kelBaxFailedLoginDataType &r) {
    return r.source == source && KelBaxFailedLoginCounts(r, now, windowSeconds);
  }));
}

void KelBaxPruneFailedLogins(std::vector<kelBaxFailedLoginDataType> &list, std::uint64_t now,
                             std::uint64_t windowSeconds) {
  std::erase_if(list,
                [&](const kelBaxFailedLoginDataType &r) { return !KelBaxFailedLoginCounts(r, now, windowSeconds); });
}

std::string KelBaxLoginSourceOfUid(std::uint64_t uid) { return "uid-" + std::to_string(uid); }

std::optional<std::string> KelBaxLoginSourceOfAddress(std::string_view address) {
  // Without a zone, find gives npos and substr takes the whole text.
  std::string text(address.substr(0, address.find('%')));
  // Longer than any address text, zone aside.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN)
    return std::nullopt;
  char canonical[INET6_ADDRSTRLEN] = {};
  in_addr version4{};
  if (inet_pton(AF_INET, text.c_str(), &version4) == 1) {
    if (inet_ntop(AF_INET, &version4, canonical, sizeof canonical) == nullptr)
      return std::nullopt;
    return addressSource(canonical);
  }
  in6_addr version6{};
  if (inet_pton(AF_INET6, text.c_str(), &version6) != 1)
    return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&version6)) {
    std::memcpy(&version4, &version6.s6_addr[12], sizeof version4);
    if (inet_ntop(AF_INET, &version4, canonical, sizeof canonical) == nullptr)
      return std::nullopt;
    return addressSource(canonical);
  }
  // Clears the lower 64 bits, so 2001:db8:0:1::5 and 2001:db8:0:1::9 become one source.
  std::fill(std::begin(version6.s6_addr) + 8, std::end(version6.s6_addr), 0);
  if (inet_ntop(AF_INET6, &version6, canonical, sizeof canonical) == nullptr)
    return std::nullopt;
  return addressSource(canonical) + "/64";
}
