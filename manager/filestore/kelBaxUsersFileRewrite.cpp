#include "kelBaxUsersFileRewrite.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

kelBaxErrorType KelBaxReadUserLineAt(int descriptor, std::uint64_t offset, std::uint64_t length,
                                     kelBaxUserDataType *record) {
  std::string raw(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t part = pread(descriptor, raw.data() + got, raw.size() - got, static_cast<off_t>(offset + got));
    if (part < 0 && errno == EINTR)
      continue;
    if (part <= 0)
      return kelBaxCouldNotOpenFile;
    got += static_cast<std::size_t>(part);
  }
  // Read once already: it parses as it did, unless the file is not what it was.
  return KelBaxParseUserLine(raw, record) == kelBaxOk ? kelBaxOk : kelBaxCouldNotOpenFile;
}

kelBaxErrorType kelBaxUsersFileRewrite::read(const kelBaxConfigurationOptionsType *configuration,
                                             const keepType &keep) {
  complete_ = false;
  lines_ = 0;
  specials_.clear();
  kept_.clear();
  inserted_.clear();
  reader_.close();
  if (configuration == nullptr || !keep)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = reader_.open(configuration); code != kelBaxOk)
    return code;
  std::uint64_t lastOffset = 0;
  std::uint64_t lastLength = 0;
  std::uint64_t beforeLastOffset = 0;
  std::uint64_t beforeLastLength = 0;
  std::size_t index = 0;
  for (;; ++index) {
    kelBaxUserLineView account;
    std::string_view line;
    bool atEnd = false;
    if (const kelBaxErrorType code = reader_.next(&account, &atEnd, &line); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    beforeLastOffset = lastOffset;
    beforeLastLength = lastLength;
    lastOffset = reader_.lineOffset();
    lastLength = line.size();
    const bool kept = keep(index, account);
    if (!kept && KelBaxIsCanonicalUserLine(line, account))
      continue;
    special found{index, lastOffset, lastLength, beforeLastOffset, beforeLastLength, none};
    if (kept) {
      kelBaxKeptAccount &keptAccount = kept_.emplace_back();
      keptAccount.index = index;
      KelBaxCopyUserLineView(account, &keptAccount.record);
      found.kept = kept_.size() - 1;
    }
    specials_.push_back(found);
  }
  lines_ = index;
  // Whether a newline follows the last line depends on what comes after it in the new content.
  if (lines_ > 0 && (specials_.empty() || specials_.back().index != lines_ - 1))
    specials_.push_back(special{lines_ - 1, lastOffset, lastLength, beforeLastOffset, beforeLastLength, none});
  complete_ = true;
  return kelBaxOk;
}

kelBaxKeptAccount *kelBaxUsersFileRewrite::find(std::string_view nickname) noexcept {
  for (kelBaxKeptAccount &account : kept_)
    if (account.record.nickname == nickname)
      return &account;
  return nullptr;
}

void kelBaxUsersFileRewrite::insert(std::size_t position, kelBaxUserDataType record) {
  inserted_.emplace_back(std::min(position, kept_.size()), std::move(record));
}

kelBaxErrorType kelBaxUsersFileRewrite::content(bool newlineAfterLast, kelBaxStagedContent *content) const {
  if (content == nullptr || !complete_)
    return kelBaxNullPointer;
  // The new file as stretches copied from the open one and lines to format.
  struct item {
    bool copy = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // For a stretch: where its last line starts.
    std::uint64_t lastOffset = 0;
    const kelBaxUserDataType *record = nullptr;
    kelBaxUserDataType reread;
  };
  std::vector<item> items;
  const int descriptor = reader_.descriptor();
  const auto reread = [&](std::uint64_t offset, std::uint64_t length) -> kelBaxErrorType {
    item &line = items.emplace_back();
    return KelBaxReadUserLineAt(descriptor, offset, length, &line.reread);
  };
  std::vector<std::size_t> order(inserted_.size());
  for (std::size_t at = 0; at < order.size(); ++at)
    order[at] = at;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t one, std::size_t other) { return inserted_[one].first < inserted_[other].first; });
  std::size_t nextInserted = 0;
  const auto placeInserted = [&](std::size_t position) {
    for (; nextInserted < order.size() && inserted_[order[nextInserted]].first == position; ++nextInserted)
      items.emplace_back().record = &inserted_[order[nextInserted]].second;
  };

  std::uint64_t copied = 0;
  for (const special &line : specials_) {
    if (line.offset > copied) {
      item &stretch = items.emplace_back();
      stretch.copy = true;
      stretch.offset = copied;
      stretch.length = line.offset - copied;
      stretch.lastOffset = line.previousOffset;
    }
    copied = line.offset + line.length;
    if (line.kept == none) {
      if (const kelBaxErrorType code = reread(line.offset, line.length); code != kelBaxOk)
        return code;
      continue;
    }
    placeInserted(line.kept);
    if (!kept_[line.kept].removed)
      items.emplace_back().record = &kept_[line.kept].record;
  }
  placeInserted(kept_.size());
  // A stretch that ends the file gives up its last line, which then has no newline after it.
  if (!items.empty() && items.back().copy) {
    item &stretch = items.back();
    const std::uint64_t lastOffset = stretch.lastOffset;
    const std::uint64_t lastLength = stretch.offset + stretch.length - lastOffset;
    stretch.length -= lastLength;
    if (stretch.length == 0)
      items.pop_back();
    if (const kelBaxErrorType code = reread(lastOffset, lastLength); code != kelBaxOk)
      return code;
  }

  kelBaxStagedContent built;
  for (std::size_t at = 0; at < items.size(); ++at) {
    const item &part = items[at];
    if (part.copy) {
      built.appendCopy(descriptor, part.offset, part.length);
      continue;
    }
    const kelBaxUserDataType &record = part.record != nullptr ? *part.record : part.reread;
    std::string line = KelBaxFormatUserLine(record);
    if (newlineAfterLast || at + 1 < items.size())
      line += '\n';
    if (!KelBaxUserLineReadsBack(line, record))
      return kelBaxInvalidUserData;
    built.append(line);
  }
  *content = std::move(built);
  return kelBaxOk;
}
