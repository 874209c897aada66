#include "kelBaxGetUsersPage.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "kelBaxFunctions.h"
#include "kelBaxSearchUsers.h"
#include "kelBaxUsersFileRewrite.h"

namespace {

constexpr std::size_t longestKey =
    std::max({kelBaxMaximumNicknameLength, kelBaxMaximumNameLength, kelBaxMaximumEmailLength});

// Where a selected account's line is, and what it is ordered by: the line is read again only when
// the account is on the page.
// Small, since an order other than the file's may hold one per account.
struct placeType {
  std::uint64_t offset = 0; // in file order, which breaks ties
  std::uint64_t length = 0;
  std::uint8_t keyLength = 0;
  std::array<char, longestKey> key;

  std::string_view keyText() const { return {key.data(), keyLength}; }
};

bool comesBefore(const placeType &left, const placeType &right) {
  if (const int order = left.keyText().compare(right.keyText()); order != 0)
    return order < 0;
  return left.offset < right.offset;
}

std::string_view keyOf(const kelBaxUserLineView &account, kelBaxUsersOrderType order) {
  switch (order) {
  case kelBaxUsersOrderType::kelBaxNicknameOrder:
    return account.nickname;
  case kelBaxUsersOrderType::kelBaxNameOrder:
    return account.name;
  case kelBaxUsersOrderType::kelBaxEmailOrder:
    return account.email;
  case kelBaxUsersOrderType::kelBaxFileOrder:
    break;
  }
  return {};
}

// The first place of the last page of selected accounts (0 for none).
std::size_t lastPageStart(std::size_t selected, std::size_t rows) {
  return selected == 0 ? 0 : (selected - 1) / rows * rows;
}

} // namespace

kelBaxErrorType KelBaxGetUsersPage(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxUsersPageQueryType &query, kelBaxUsersPageType &page) {
  if (configuration == nullptr || query.rows == 0)
    return kelBaxNullPointer;
  const kelBaxUserSearchCriteria criteria(&query.namePattern, &query.emailPattern, query.profile);
  const bool fileOrder = query.order == kelBaxUsersOrderType::kelBaxFileOrder;
  const std::size_t rows = query.rows;
  const std::size_t first = std::min(query.first, std::numeric_limits<std::size_t>::max() - rows);
  // The places that can still be on the page: in file order those of the page itself; in another
  // order the first + rows smallest so far, cut back to that whenever twice as many are held.
  const std::size_t wanted = first + rows;
  const std::size_t heldAtMost = wanted <= std::numeric_limits<std::size_t>::max() / 2 ? 2 * wanted : wanted;
  std::vector<placeType> kept;
  // In file order, the last rows places selected before the page's first, by position modulo rows:
  // the last page, should the query ask for one past the end.
  std::vector<placeType> recent;

  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
    return code;
  // Room for as many places as lines of a usual length, so that they are seldom moved.
  if (!fileOrder)
    kept.reserve(std::min(heldAtMost, reader.fileSize() / 100 + 1));
  std::size_t selected = 0;
  std::optional<kelBaxUserDataType> found;
  for (;;) {
    kelBaxUserLineView account;
    std::string_view line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&account, &atEnd, &line); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    if (!found && !query.alsoFind.empty() && account.nickname == query.alsoFind) {
      KelBaxCopyUserLineView(account, &found.emplace());
      found->password.clear();
    }
    if (!criteria.matches(account))
      continue;
    placeType place;
    place.offset = reader.lineOffset();
    place.length = line.size();
    if (fileOrder) {
      if (selected >= first && selected < wanted)
        kept.push_back(place);
      else if (selected < first) {
        if (recent.size() < rows)
          recent.resize(rows);
        recent[selected % rows] = place;
      }
      ++selected;
      continue;
    }
    const std::string_view key = keyOf(account, query.order);
    place.keyLength = static_cast<std::uint8_t>(std::min(key.size(), longestKey));
    std::transform(key.begin(), key.begin() + place.keyLength, place.key.begin(), KelBaxFoldSearchCharacter);
    kept.push_back(place);
    ++selected;
    if (kept.size() >= heldAtMost) {
      std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(wanted), kept.end(), comesBefore);
      kept.resize(wanted);
    }
  }

  // Past the end, the last page: every place selected is then still held.
  const std::size_t start = first < selected ? first : lastPageStart(selected, rows);
  std::vector<placeType> shown;
  if (fileOrder) {
    if (first < selected)
      shown = std::move(kept);
    else
      for (std::size_t position = start; position < selected; ++position)
        shown.push_back(recent[position % rows]);
  } else {
    const auto from = kept.begin() + static_cast<std::ptrdiff_t>(std::min(start, kept.size()));
    const auto to = kept.begin() + static_cast<std::ptrdiff_t>(std::min(start + rows, kept.size()));
    std::nth_element(kept.begin(), from, kept.end(), comesBefore);
    std::partial_sort(from, to, kept.end(), comesBefore);
    shown.assign(from, to);
  }

  kelBaxUsersPageType result;
  result.first = start;
  result.selected = selected;
  result.found = std::move(found);
  for (const placeType &place : shown) {
    kelBaxUserDataType &account = result.accounts.emplace_back();
    if (const kelBaxErrorType code = KelBaxReadUserLineAt(reader.descriptor(), place.offset, place.length, &account);
        code != kelBaxOk)
      return code;
    // Stored encodings have no business in a listing.
    account.password.clear();
  }
  page = std::move(result);
  return kelBaxOk;
}
