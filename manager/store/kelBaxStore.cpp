/*
 * Holds what the stores share wherever their records are kept: the state of a snapshot or change,
 * the conflicts within a list of additions, and default forms of two calls. admit answers whether
 * a call may go on and settle records how it ended, so that a first failure becomes the answer to
 * later calls.
 */
#include "kelBaxStore.h"

kelBaxStoreReading::~kelBaxStoreReading() = default;

kelBaxStore::~kelBaxStore() = default;

kelBaxAdditionPreparation::~kelBaxAdditionPreparation() = default;
kelBaxErrorType kelBaxStore::openLoginChange(std::string_view, std::unique_ptr<kelBaxStoreChange> *change) {
  return openChange(change);
}

kelBaxErrorType kelBaxStoreReading::admit() const noexcept {
  switch (state_) {
  case kelBaxStoreOpen:
    return kelBaxOk;
  case kelBaxStoreFailed:
    return failure_;
  case kelBaxStoreCommitted:
  case kelBaxStoreClosed:
    break;
  }
  return kelBaxNullPointer;
}

kelBaxErrorType kelBaxStoreReading::settle(kelBaxErrorType code) noexcept {
  // Only the first failure is kept. A later code still reaches the caller but does not replace
  // failure_, and a committed or closed object keeps its state.
  if (code != kelBaxOk && state_ == kelBaxStoreOpen) {
    state_ = kelBaxStoreFailed;
    failure_ = code;
  }
  return code;
}

std::vector<kelBaxErrorType> KelBaxAdditionConflicts(const std::vector<kelBaxUserDataType> &accounts, bool uniqueEmails,
                                                     const std::set<std::string> &heldNicknames,
                                                     const std::set<std::string> &heldEmails) {
  std::set<std::string> nicknames;
  std::set<std::string> emails;
  std::vector<kelBaxErrorType> conflicts;
  conflicts.reserve(accounts.size());
  // insert tests and records in one step. With nothing held, the list ana/x, ana/y, bia/y gives
  // ok, nickname taken, ok: the second ana never reaches the address test, so y is still free for
  // bia.
  for (const kelBaxUserDataType &account : accounts) {
    // An account refused for its nickname takes no address; one refused for its address keeps its
    // nickname taken for those after it.
    if (heldNicknames.contains(account.nickname) || !nicknames.insert(account.nickname).second)
      conflicts.push_back(kelBaxNicknameAlreadyExists);
    else if (uniqueEmails && (heldEmails.contains(account.email) || !emails.insert(account.email).second))
      conflicts.push_back(kelBaxEmailAlreadyExists);
    else
      conflicts.push_back(kelBaxOk);
  }
  return conflicts;
}

namespace {

// A visitor that passes on only the accounts of two nicknames.
class namedVisitor final : public kelBaxUserVisitor {
public:
  namedVisitor(std::string_view first, std::string_view second, kelBaxUserVisitor &visitor)
      : first_(first), second_(second), visitor_(visitor) {}
  // The nickname is tested first, so the wrapped visitor is asked only about accounts of the two
  // names.
  bool KelBaxWants(const kelBaxUserLineView &account) override {
    return (account.nickname == first_ || account.nickname == second_) && visitor_.KelBaxWants(account);
  }
  void KelBaxBegin() override { visitor_.KelBaxBegin(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override { visitor_.KelBaxVisit(account); }

private:
  // Borrowed, not copied: the object must not outlive the call that made it.
  std::string_view first_;
  std::string_view second_;
  kelBaxUserVisitor &visitor_;
};

} // namespace

kelBaxErrorType kelBaxStoreReading::visitUsersNamed(std::string_view first, std::string_view second,
                                                    kelBaxUserVisitor &visitor) {
  // One pass tests both names together, so an account is visited once even when the two are equal.
  namedVisitor named(first, second, visitor);
  return visitUsers(named);
}
