// One page of the users list: the accounts a search selects, in the order asked for, streamed from
// one snapshot of the store, keeping only what the page needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

enum class kelBaxUsersOrderType {
  kelBaxFileOrder, // store order (ascending id), as the listing commands show them
  kelBaxNicknameOrder,
  kelBaxNameOrder,
  kelBaxEmailOrder,
};

struct kelBaxUsersPageQueryType {
  // The criteria of KelBaxSearchUsers: empty patterns and profile 0 select every account.
  std::string namePattern;
  std::string emailPattern;
  std::uint64_t profile = 0;
  kelBaxUsersOrderType order = kelBaxUsersOrderType::kelBaxFileOrder;
  // The position, among the accounts selected in that order, of the page's first row.
  std::size_t first = 0;
  std::size_t rows = 50;
  // When not empty, a nickname whose account the same read finds, selected or not: the page's
  // reader, whose rights decide whether the page may be shown, at no second read of the file.
  std::string alsoFind;
};

struct kelBaxUsersPageType {
  // Complete copies of the page's accounts but for the password encodings, which stay empty.
  std::vector<kelBaxUserDataType> accounts;
  // The position of the first of them: the query's, or the last page's when the query asked for a
  // position past the last account selected.
  std::size_t first = 0;
  // How many accounts the criteria select in all.
  std::size_t selected = 0;
  // The first account that carries the query's alsoFind, without its password encoding.
  std::optional<kelBaxUserDataType> found;
};

// Names, e-mail addresses and nicknames are ordered without regard to the case of "a" to "z", as the
// search matches them; accounts that compare equal keep their store order. Every account is streamed
// and checked as the store's stream does, but only the page's are copied; orders other than the
// store's hold at most twice first + rows sort keys at a time, and copy the page's accounts in a
// second stream of the same snapshot.
// Codes: 1 (no configuration, or rows 0); those of the snapshot's open and of its stream. page is
// set only on success.
kelBaxErrorType KelBaxGetUsersPage(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxUsersPageQueryType &query, kelBaxUsersPageType &page);
