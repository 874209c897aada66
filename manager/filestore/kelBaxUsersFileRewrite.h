// A change of a few accounts of the users file made from one read of it: the accounts the change
// needs are kept, the rest stay on disk, and the new content copies their lines from the open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreTransaction.h"

// An account that a read kept: its place in file order and its record, which the caller may change,
// or mark removed, before asking for the new content.
struct kelBaxKeptAccount {
  std::size_t index = 0;
  kelBaxUserDataType record;
  bool removed = false;
};

class kelBaxUsersFileRewrite {
public:
  // Says, for every account in file order, whether it is kept.
  using keepType = kelBaxUserSelectionType;

  kelBaxUsersFileRewrite() = default;
  kelBaxUsersFileRewrite(const kelBaxUsersFileRewrite &) = delete;
  kelBaxUsersFileRewrite &operator=(const kelBaxUsersFileRewrite &) = delete;

  // Reads the whole users file once, with the checks and codes of KelBaxGetUsers (1, 2, 3, 29, 34),
  // keeping the accounts keep asks for, and the file open for the content. keep sees every account,
  // also when a later line turns out bad; what it learnt counts only when the read gives kelBaxOk.
  kelBaxErrorType read(const kelBaxConfigurationOptionsType *configuration, const keepType &keep);

  // The kept accounts in file order. Change or remove them in place; add none.
  std::vector<kelBaxKeptAccount> &kept() noexcept { return kept_; }
  const std::vector<kelBaxKeptAccount> &kept() const noexcept { return kept_; }
  // The first kept account with nickname, or null.
  kelBaxKeptAccount *find(std::string_view nickname) noexcept;
  // The number of accounts in the file.
  std::size_t size() const noexcept { return lines_; }

  // A new account before the kept account kept()[position], or after the last account when position
  // is kept().size(). Accounts added before the same one go in the order they were added.
  void insert(std::size_t position, kelBaxUserDataType record);

  // The users file holding every account as it now stands: kept ones as changed, removed ones left
  // out, inserted ones in their places, every other line as it was. "\n" follows every line but the
  // last, or every line when newlineAfterLast, exactly as KelBaxBuildUsersFileContent makes the same
  // list: lines the writer would write otherwise are formatted again. 30 when a formatted line would
  // not read back as its record; 29 when the file cannot be read again.
  kelBaxErrorType content(bool newlineAfterLast, kelBaxStagedContent *content) const;

private:
  // A line that the content does not copy as it stands: a kept account, a line the writer would
  // format otherwise, and the last line. previousOffset and previousLength locate the line before it.
  struct special {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t previousOffset = 0;
    std::uint64_t previousLength = 0;
    // Position in kept_, or none.
    std::size_t kept = none;
  };
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  kelBaxUsersFileReader reader_;
  bool complete_ = false;
  std::size_t lines_ = 0;
  std::vector<special> specials_;
  std::vector<kelBaxKeptAccount> kept_;
  // (position in kept_, record), in the order inserted.
  std::vector<std::pair<std::size_t, kelBaxUserDataType>> inserted_;
};

// The account of the line at offset of the open users file descriptor, read again (29 when it cannot
// be, or no longer parses).
kelBaxErrorType KelBaxReadUserLineAt(int descriptor, std::uint64_t offset, std::uint64_t length,
                                     kelBaxUserDataType *record);
