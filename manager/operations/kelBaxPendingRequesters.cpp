/*
 * Reads the registration requests and the accounts that belong to them from one snapshot, and lets
 * a caller pick the requesters out of the result. The requests come first, because their user ids
 * tell the visitor which accounts to copy while the store streams them. KelBaxSelectRequesters
 * then separates the requesters from accounts that were kept only for alsoKeep.
 */
#include "kelBaxPendingRequesters.h"

#include <algorithm>

#include "kelBaxStore.h"

namespace {

// Keeps the requesters and what alsoKeep wants, and notes whether the store holds any account.
class pendingVisitor final : public kelBaxUserVisitor {
public:
  // Only references are held: all three arguments must outlive the visitor, and requesters must be
  // sorted for the binary search.
  pendingVisitor(const std::vector<std::uint64_t> &requesters, const kelBaxAlsoKeepType &alsoKeep,
                 std::vector<kelBaxUserDataType> &users)
      : requesters_(requesters), alsoKeep_(alsoKeep), users_(users) {}

  // Notes an account in any even when it is not wanted. alsoKeep_ is asked before the search, so
  // it sees requesters too; an empty one is skipped, as calling it would throw.
  bool KelBaxWants(const kelBaxUserLineView &account) override {
    any = true;
    const bool wanted = alsoKeep_ && alsoKeep_(account);
    return wanted || std::binary_search(requesters_.begin(), requesters_.end(), account.userId);
  }
  void KelBaxBegin() override { users_.clear(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    KelBaxCopyUserLineView(account, &users_.emplace_back());
  }

  bool any = false;

private:
  const std::vector<std::uint64_t> &requesters_;
  const kelBaxAlsoKeepType &alsoKeep_;
  std::vector<kelBaxUserDataType> &users_;
};

} // namespace

kelBaxErrorType KelBaxReadPendingRequests(const kelBaxConfigurationOptionsType *configuration,
                                          std::vector<kelBaxRequestDataType> &requests,
                                          std::vector<kelBaxUserDataType> &users, const kelBaxAlsoKeepType &alsoKeep) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // The requests and the accounts as one state, never across a commit.
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = snapshot->requests(&requests); code != kelBaxOk)
    return code;
  if (requests.empty())
    return kelBaxNoPendingRequests;
  std::vector<std::uint64_t> requesters;
  for (const kelBaxRequestDataType &request : requests)
    requesters.push_back(request.userId);
  std::sort(requesters.begin(), requesters.end());
  pendingVisitor visitor(requesters, alsoKeep, users);
  if (const kelBaxErrorType code = snapshot->visitUsers(visitor); code != kelBaxOk)
    return code;
  // Requests without a single account are told apart here from accounts that merely did not match,
  // which still give kelBaxOk.
  if (!visitor.any)
    return kelBaxSystemNotConfigured;
  return kelBaxOk;
}

// Walking the accounts, not the requests, gives each one once and in order: accounts 4, 5, 7 with
// requests by 7, 4, 7 give 4, 7. The moved accounts leave their slots behind, so users keeps its
// size but not their contents.
std::vector<kelBaxUserDataType> KelBaxSelectRequesters(std::vector<kelBaxUserDataType> &users,
                                                       const std::vector<kelBaxRequestDataType> &requests) {
  std::vector<kelBaxUserDataType> requesters;
  for (kelBaxUserDataType &account : users) {
    const bool waiting = std::any_of(requests.begin(), requests.end(), [&](const kelBaxRequestDataType &request) {
      return request.userId == account.userId;
    });
    if (waiting)
      requesters.push_back(std::move(account));
  }
  return requesters;
}
