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
