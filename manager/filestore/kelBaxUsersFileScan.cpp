#include "kelBaxUsersFileScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxUsersFileRewrite.h"

namespace {

bool sameTime(const struct timespec &one, const struct timespec &other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

} // namespace

kelBaxErrorType kelBaxUsersFileScan::open(const kelBaxConfigurationOptionsType *configuration, bool *missing) {
  if (missing != nullptr)
    *missing = false;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(configuration, &fileName_); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = lines_.open(fileName_, missing); code != kelBaxOk)
    return code;
  struct stat status {};
  if (fstat(lines_.descriptor(), &status) != 0) {
    lines_.close();
    return kelBaxCouldNotOpenFile;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  size_ = status.st_size;
  modified_ = status.st_mtim;
  return kelBaxOk;
}

std::size_t kelBaxUsersFileScan::nicknameAt(std::size_t which) const noexcept {
  return which < nicknames_ ? state_.nicknameAt[which] : kelBaxNotFound;
}

kelBaxErrorType kelBaxUsersFileScan::additionVerdict(std::size_t which) const noexcept {
  // A read that failed has not seen the whole file: nothing it found counts.
  if (code_ == kelBaxCouldNotOpenFile)
    return code_;
  const std::size_t nickname = nicknameAt(which);
  if (nickname != kelBaxNotFound && nickname <= state_.emailAt)
    return kelBaxNicknameAlreadyExists;
  if (state_.emailAt != kelBaxNotFound)
    return kelBaxEmailAlreadyExists;
  return code_;
}

void kelBaxUsersFileScan::keepPending() {
  if (!state_.pending)
    return;
  state_.pending = false;
  if (state_.pendingCanonical) {
    // As the writer would write it: copied from the file, lines that meet in one stretch.
    if (!pieces_.empty() && !pieces_.back().formatted && !(state_.gapFound && pieces_.size() == state_.insertAt) &&
        pieces_.back().offset + pieces_.back().length == state_.pendingOffset)
      pieces_.back().length += state_.pendingLength;
    else
      pieces_.push_back(piece{state_.pendingOffset, state_.pendingLength, {}, false});
    return;
  }
  std::string text = KelBaxFormatUserLine(pendingRecord_) + "\n";
  state_.readsBack = state_.readsBack && KelBaxUserLineReadsBack(text, pendingRecord_);
  pieces_.push_back(piece{0, 0, std::move(text), true});
}

kelBaxErrorType kelBaxUsersFileScan::read(const std::vector<std::string> &nicknames,
                                          std::optional<std::string_view> email, bool stopAtConflict) {
  state_ = progress{};
  beforeLast_ = snapshot{};
  pieces_.clear();
  complete_ = false;
  if (nicknames.size() > kelBaxMostNicknames)
    return code_ = kelBaxNullPointer;
  nicknames_ = nicknames.size();
  return readLines(nicknames, email, stopAtConflict);
}

kelBaxErrorType kelBaxUsersFileScan::readLines(const std::vector<std::string> &nicknames,
                                               std::optional<std::string_view> email, bool stopAtConflict) {
  for (;; ++state_.lines) {
    kelBaxUserLineView account;
    std::string_view line;
    bool atEnd = false;
    if (const kelBaxErrorType code = lines_.next(&line, &atEnd); code != kelBaxOk)
      return code_ = code;
    if (atEnd)
      break;
    beforeLast_.before = state_;
    beforeLast_.lineOffset = lines_.lineOffset();
    beforeLast_.pieces = pieces_.size();
    beforeLast_.lastPieceLength = pieces_.empty() ? 0 : pieces_.back().length;
    if (const kelBaxErrorType code =
            lines_.lineHoldsZero() ? kelBaxUserFileCorrupted : KelBaxParseZeroFreeUserLineView(line, &account);
        code != kelBaxOk)
      return code_ = code;
    for (std::size_t which = 0; which < nicknames.size(); ++which)
      if (state_.nicknameAt[which] == kelBaxNotFound && account.nickname == nicknames[which]) {
        state_.nicknameAt[which] = state_.lines;
        state_.conflict = true;
      }
    if (email && state_.emailAt == kelBaxNotFound && account.email == *email) {
      state_.emailAt = state_.lines;
      state_.conflict = true;
    }
    if (state_.conflict && stopAtConflict)
      return code_ = kelBaxOk;
    // The line before this one is not the last: it goes as it is.
    keepPending();
    if (!state_.gapFound && state_.lines > 0 && account.userId != state_.previousId + 1) {
      state_.newId = state_.previousId + 1;
      state_.insertAt = pieces_.size();
      state_.gapFound = true;
    }
    state_.previousId = account.userId;
    state_.pending = true;
    state_.pendingOffset = lines_.lineOffset();
    state_.pendingLength = line.size();
    state_.pendingCanonical = KelBaxIsCanonicalUserLine(line, account);
    if (!state_.pendingCanonical)
      KelBaxCopyUserLineView(account, &pendingRecord_);
  }
  if (!state_.gapFound) {
    // The record count, for every file that starts at 0; a file that starts higher (an emptied
    // file filled again after a removal) would give an id that is taken.
    state_.newId = state_.lines == 0 ? 0 : state_.previousId + 1;
    state_.insertAt = pieces_.size();
  }
  complete_ = true;
  return code_ = kelBaxOk;
}

bool kelBaxUsersFileScan::beginsLike(const kelBaxUsersFileScan &earlier, std::uint64_t length) const {
  constexpr std::size_t chunk = 256 * 1024;
  struct stat status {};
  if (fstat(lines_.descriptor(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) < length)
    return false;
  const std::unique_ptr<char[]> mine = std::make_unique_for_overwrite<char[]>(chunk);
  const std::unique_ptr<char[]> theirs = std::make_unique_for_overwrite<char[]>(chunk);
  const auto readFully = [](int descriptor, char *into, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t part = pread(descriptor, into + got, size - got, static_cast<off_t>(offset + got));
      if (part < 0 && errno == EINTR)
        continue;
      if (part <= 0)
        return false;
      got += static_cast<std::size_t>(part);
    }
    return true;
  };
  for (std::uint64_t offset = 0; offset < length;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, length - offset));
    if (!readFully(lines_.descriptor(), mine.get(), size, offset) ||
        !readFully(earlier.lines_.descriptor(), theirs.get(), size, offset) ||
        std::memcmp(mine.get(), theirs.get(), size) != 0)
      return false;
    offset += size;
  }
  return true;
}

kelBaxErrorType kelBaxUsersFileScan::readAfter(const kelBaxUsersFileScan &earlier,
                                               const std::vector<std::string> &nicknames,
                                               std::optional<std::string_view> email) {
  const snapshot &known = earlier.beforeLast_;
  if (!earlier.complete_ || earlier.code_ != kelBaxOk || earlier.nicknames_ != nicknames.size() ||
      earlier.state_.lines == 0 || known.lineOffset == 0 || !beginsLike(earlier, known.lineOffset))
    return read(nicknames, email, false);
  // The lines before known.lineOffset are those earlier read, byte for byte: where they lie is the
  // same in this file, so the pieces, which name places, hold for it.
  state_ = known.before;
  beforeLast_ = known;
  complete_ = false;
  nicknames_ = nicknames.size();
  pieces_.assign(earlier.pieces_.begin(), earlier.pieces_.begin() + static_cast<std::ptrdiff_t>(known.pieces));
  if (!pieces_.empty())
    pieces_.back().length = known.lastPieceLength;
  if (state_.pending && !state_.pendingCanonical)
    if (const kelBaxErrorType code = recordAt(state_.pendingOffset, state_.pendingLength, &pendingRecord_);
        code != kelBaxOk)
      return code_ = code;
  if (const kelBaxErrorType code = lines_.seek(known.lineOffset); code != kelBaxOk)
    return code_ = code;
  return readLines(nicknames, email, false);
}

kelBaxErrorType kelBaxUsersFileScan::recordAt(std::uint64_t offset, std::uint64_t length,
                                              kelBaxUserDataType *record) const {
  return KelBaxReadUserLineAt(lines_.descriptor(), offset, length, record);
}

kelBaxErrorType kelBaxUsersFileScan::additionContent(const kelBaxUserDataType &record,
                                                     kelBaxStagedContent *content) const {
  if (content == nullptr)
    return kelBaxNullPointer;
  if (!complete_ || code_ != kelBaxOk)
    return code_ != kelBaxOk ? code_ : kelBaxNullPointer;
  bool readsBack = state_.readsBack;
  // The last line of the old file, read again from the open file: it is formatted, since whether a
  // newline follows it depends on where the new line goes.
  std::string last;
  kelBaxUserDataType lastRecord;
  if (state_.pending) {
    if (const kelBaxErrorType code = recordAt(state_.pendingOffset, state_.pendingLength, &lastRecord);
        code != kelBaxOk)
      return code;
    last = KelBaxFormatUserLine(lastRecord);
  }
  std::string added = KelBaxFormatUserLine(record);

  kelBaxStagedContent built;
  const auto place = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; ++at) {
      const piece &part = pieces_[at];
      if (part.formatted)
        built.append(part.text);
      else
        built.appendCopy(lines_.descriptor(), part.offset, part.length);
    }
  };
  place(0, state_.insertAt);
  if (state_.gapFound) {
    added += '\n';
    readsBack = readsBack && KelBaxUserLineReadsBack(added, record) && KelBaxUserLineReadsBack(last, lastRecord);
    built.append(added);
    place(state_.insertAt, pieces_.size());
    built.append(last);
  } else {
    if (state_.pending) {
      last += '\n';
      readsBack = readsBack && KelBaxUserLineReadsBack(last, lastRecord);
      built.append(last);
    }
    readsBack = readsBack && KelBaxUserLineReadsBack(added, record);
    built.append(added);
  }
  if (!readsBack)
    return kelBaxInvalidUserData;
  *content = std::move(built);
  return kelBaxOk;
}

bool kelBaxUsersFileScan::stillCurrent() const {
  if (!complete_ || code_ != kelBaxOk || lines_.descriptor() < 0)
    return false;
  struct stat named {};
  struct stat opened {};
  if (stat(fileName_.c_str(), &named) != 0 || fstat(lines_.descriptor(), &opened) != 0)
    return false;
  return named.st_dev == device_ && named.st_ino == inode_ && opened.st_size == size_ &&
         sameTime(opened.st_mtim, modified_);
}
