#include "kelBaxGetUsersPage.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "kelBaxFunctions.h"
#include "kelBaxSearchUsers.h"
#include "kelBaxStore.h"

namespace {

constexpr std::size_t longestKey =
    std::max({kelBaxMaximumNicknameLength, kelBaxMaximumNameLength, kelBaxMaximumEmailLength});

// Which selected account it is, and what it is ordered by: the account is copied, in a second
// stream, only when it is on the page. Small, since an order other than the store's may hold one per
// account.
struct placeType {
  std::uint64_t offset = 0; // its position among the selected accounts in store order, which breaks ties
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

// The first stream: every selected account counted in store order, the page's own copied in the
// store's order, the places that can be on it kept in another.
class pageVisitor final : public kelBaxUserVisitor {
public:
  pageVisitor(const kelBaxUsersPageQueryType &query, const kelBaxUserSearchCriteria &criteria, std::size_t first)
      : query_(query), criteria_(criteria), fileOrder_(query.order == kelBaxUsersOrderType::kelBaxFileOrder),
        rows_(query.rows), first_(first), wanted_(first + query.rows),
        heldAtMost_(wanted_ <= std::numeric_limits<std::size_t>::max() / 2 ? 2 * wanted_ : wanted_) {}

  bool KelBaxWants(const kelBaxUserLineView &account) override {
    return criteria_.matches(account) || (!query_.alsoFind.empty() && account.nickname == query_.alsoFind);
  }
  void KelBaxBegin() override {
    selected = 0;
    found.reset();
    kept.clear();
    recent.clear();
    pageAccounts.clear();
    recentAccounts.clear();
  }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    if (!found && !query_.alsoFind.empty() && account.nickname == query_.alsoFind) {
      KelBaxCopyUserLineView(account, &found.emplace());
      found->password.clear();
    }
    if (!criteria_.matches(account))
      return;
    if (fileOrder_) {
      // In the store's order, the last rows accounts selected before the page's first, by position
      // modulo rows: the last page, should the query ask for one past the end.
      if (selected >= first_ && selected < wanted_)
        copy(account, pageAccounts.emplace_back());
      else if (selected < first_) {
        if (recentAccounts.size() < rows_)
          recentAccounts.resize(rows_);
        copy(account, recentAccounts[selected % rows_]);
      }
      ++selected;
      return;
    }
    placeType place;
    place.offset = selected;
    const std::string_view key = keyOf(account, query_.order);
    place.keyLength = static_cast<std::uint8_t>(std::min(key.size(), longestKey));
    std::transform(key.begin(), key.begin() + place.keyLength, place.key.begin(), KelBaxFoldSearchCharacter);
    kept.push_back(place);
    ++selected;
    // The first + rows smallest so far, cut back to that whenever twice as many are held.
    if (kept.size() >= heldAtMost_) {
      std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(wanted_), kept.end(), comesBefore);
      kept.resize(wanted_);
    }
  }

  std::size_t selected = 0;
  std::optional<kelBaxUserDataType> found;
  std::vector<placeType> kept;
  std::vector<placeType> recent;
  std::vector<kelBaxUserDataType> pageAccounts;
  std::vector<kelBaxUserDataType> recentAccounts;

private:
  // Stored encodings have no business in a listing.
  static void copy(const kelBaxUserLineView &account, kelBaxUserDataType &into) {
    into = {};
    KelBaxCopyUserLineView(account, &into);
    into.password.clear();
  }

  const kelBaxUsersPageQueryType &query_;
  const kelBaxUserSearchCriteria &criteria_;
  bool fileOrder_;
  std::size_t rows_;
  std::size_t first_;
  std::size_t wanted_;
  std::size_t heldAtMost_;
};

// The second stream, for another order than the store's: the page's accounts by their positions
// among the selected ones, each into its row.
class rowsVisitor final : public kelBaxUserVisitor {
public:
  rowsVisitor(const kelBaxUserSearchCriteria &criteria, const std::vector<placeType> &shown) : criteria_(criteria) {
    for (std::size_t row = 0; row < shown.size(); ++row)
      rowOf_.emplace_back(shown[row].offset, row);
    std::sort(rowOf_.begin(), rowOf_.end());
    accounts.resize(shown.size());
  }
  bool KelBaxWants(const kelBaxUserLineView &account) override { return criteria_.matches(account); }
  void KelBaxBegin() override { selected_ = 0; }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    const auto row = std::lower_bound(rowOf_.begin(), rowOf_.end(), std::make_pair(selected_, std::size_t{0}));
    if (row != rowOf_.end() && row->first == selected_) {
      kelBaxUserDataType &into = accounts[row->second];
      into = {};
      KelBaxCopyUserLineView(account, &into);
      into.password.clear();
    }
    ++selected_;
  }
  std::vector<kelBaxUserDataType> accounts;

private:
  const kelBaxUserSearchCriteria &criteria_;
  std::vector<std::pair<std::uint64_t, std::size_t>> rowOf_;
  std::uint64_t selected_ = 0;
};

} // namespace

kelBaxErrorType KelBaxGetUsersPage(const kelBaxConfigurationOptionsType *configuration,
                                   const kelBaxUsersPageQueryType &query, kelBaxUsersPageType &page) {
  if (configuration == nullptr || query.rows == 0)
    return kelBaxNullPointer;
  const kelBaxUserSearchCriteria criteria(&query.namePattern, &query.emailPattern, query.profile);
  const bool fileOrder = query.order == kelBaxUsersOrderType::kelBaxFileOrder;
  const std::size_t rows = query.rows;
  const std::size_t first = std::min(query.first, std::numeric_limits<std::size_t>::max() - rows);

  // Both streams read one state of the store.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;
  pageVisitor visitor(query, criteria, first);
  if (const kelBaxErrorType code = snapshot->visitUsers(visitor); code != kelBaxOk)
    return code;
  const std::size_t selected = visitor.selected;

  // Past the end, the last page: every account selected is then still held.
  const std::size_t start = first < selected ? first : lastPageStart(selected, rows);
  kelBaxUsersPageType result;
  result.first = start;
  result.selected = selected;
  result.found = std::move(visitor.found);
  if (fileOrder) {
    if (first < selected)
      result.accounts = std::move(visitor.pageAccounts);
    else
      for (std::size_t position = start; position < selected; ++position)
        result.accounts.push_back(std::move(visitor.recentAccounts[position % rows]));
  } else {
    std::vector<placeType> &kept = visitor.kept;
    const auto from = kept.begin() + static_cast<std::ptrdiff_t>(std::min(start, kept.size()));
    const auto to = kept.begin() + static_cast<std::ptrdiff_t>(std::min(start + rows, kept.size()));
    std::nth_element(kept.begin(), from, kept.end(), comesBefore);
    std::partial_sort(from, to, kept.end(), comesBefore);
    const std::vector<placeType> shown(from, to);
    if (!shown.empty()) {
      rowsVisitor rowsOfPage(criteria, shown);
      if (const kelBaxErrorType code = snapshot->visitUsers(rowsOfPage); code != kelBaxOk)
        return code;
      result.accounts = std::move(rowsOfPage.accounts);
    }
  }
  page = std::move(result);
  return kelBaxOk;
}
