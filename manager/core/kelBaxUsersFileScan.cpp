#include "kelBaxUsersFileScan.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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
  // The identity is taken from the open descriptor, not from the name, which a commit may already
  // have given to another file. stillCurrent compares against these four values.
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
  return which < nicknameAt_.size() ? nicknameAt_[which] : kelBaxNotFound;
}

kelBaxErrorType kelBaxUsersFileScan::additionVerdict(std::size_t which) const noexcept {
  // A read that failed has not seen the whole file: nothing it found counts.
  if (code_ == kelBaxCouldNotOpenFile)
    return code_;
  const std::size_t nickname = nicknameAt(which);
  if (nickname != kelBaxNotFound && nickname <= emailAt_)
    return kelBaxNicknameAlreadyExists;
  if (emailAt_ != kelBaxNotFound)
    return kelBaxEmailAlreadyExists;
  return code_;
}

void kelBaxUsersFileScan::keepPending() {
  if (!pending_)
    return;
  pending_ = false;
  if (pendingCanonical_) {
    // As the writer would write it: copied from the file, lines that meet in one stretch.
    if (!pieces_.empty() && !pieces_.back().formatted && !(gapFound_ && pieces_.size() == insertAt_) &&
        pieces_.back().offset + pieces_.back().length == pendingOffset_)
      pieces_.back().length += pendingLength_;
    else
      pieces_.push_back(piece{pendingOffset_, pendingLength_, {}, false});
    return;
  }
  std::string text = KelBaxFormatUserLine(pendingRecord_) + "\n";
  readsBack_ = readsBack_ && KelBaxUserLineReadsBack(text, pendingRecord_);
  pieces_.push_back(piece{0, 0, std::move(text), true});
}

kelBaxErrorType kelBaxUsersFileScan::read(const std::vector<std::string> &nicknames,
                                          std::optional<std::string_view> email, bool stopAtConflict) {
  nicknameAt_.assign(nicknames.size(), kelBaxNotFound);
  emailAt_ = kelBaxNotFound;
  pieces_.clear();
  insertAt_ = 0;
  gapFound_ = false;
  newId_ = 0;
  readsBack_ = true;
  pending_ = false;
  complete_ = false;
  bool conflict = false;
  std::uint64_t previousId = 0;
  std::size_t index = 0;
  for (;; ++index) {
    kelBaxUserLineView account;
    std::string_view line;
    bool atEnd = false;
    if (const kelBaxErrorType code = lines_.next(&line, &atEnd); code != kelBaxOk)
      return code_ = code;
    if (atEnd)
      break;
    if (const kelBaxErrorType code = KelBaxParseUserLineView(line, &account); code != kelBaxOk)
      return code_ = code;
    for (std::size_t which = 0; which < nicknames.size(); ++which)
      if (nicknameAt_[which] == kelBaxNotFound && account.nickname == nicknames[which]) {
        nicknameAt_[which] = index;
        conflict = true;
      }
    if (email && emailAt_ == kelBaxNotFound && account.email == *email) {
      emailAt_ = index;
      conflict = true;
    }
    if (conflict && stopAtConflict)
      return code_ = kelBaxOk;
    // The line before this one is not the last: it goes as it is.
    keepPending();
    if (!gapFound_ && index > 0 && account.userId != previousId + 1) {
      newId_ = previousId + 1;
      insertAt_ = pieces_.size();
      gapFound_ = true;
    }
    previousId = account.userId;
    pending_ = true;
    pendingOffset_ = lines_.lineOffset();
    pendingLength_ = line.size();
    pendingCanonical_ = KelBaxIsCanonicalUserLine(line, account);
    if (!pendingCanonical_)
      KelBaxCopyUserLineView(account, &pendingRecord_);
  }
  if (!gapFound_) {
    // The record count, for every file that starts at 0; a file that starts higher (an emptied
    // file filled again after a removal) would give an id that is taken.
    newId_ = index == 0 ? 0 : previousId + 1;
    insertAt_ = pieces_.size();
  }
  complete_ = true;
  return code_ = kelBaxOk;
}

kelBaxErrorType kelBaxUsersFileScan::additionContent(const kelBaxUserDataType &record,
                                                     kelBaxStagedContent *content) const {
  if (content == nullptr)
    return kelBaxNullPointer;
  if (!complete_ || code_ != kelBaxOk)
    return code_ != kelBaxOk ? code_ : kelBaxNullPointer;
  bool readsBack = readsBack_;
  // The last line of the old file, read again from the open file: it is formatted, since whether a
  // newline follows it depends on where the new line goes.
  std::string last;
  kelBaxUserDataType lastRecord;
  if (pending_) {
    std::string raw(static_cast<std::size_t>(pendingLength_), '\0');
    std::size_t got = 0;
    while (got < raw.size()) {
      const ssize_t part = pread(lines_.descriptor(), raw.data() + got, raw.size() - got,
                                 static_cast<off_t>(pendingOffset_ + got));
      if (part < 0 && errno == EINTR)
        continue;
      if (part <= 0)
        return kelBaxCouldNotOpenFile;
      got += static_cast<std::size_t>(part);
    }
    if (KelBaxParseUserLine(raw, &lastRecord) != kelBaxOk)
      return kelBaxCouldNotOpenFile;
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
  place(0, insertAt_);
  if (gapFound_) {
    added += '\n';
    readsBack = readsBack && KelBaxUserLineReadsBack(added, record) && KelBaxUserLineReadsBack(last, lastRecord);
    built.append(added);
    place(insertAt_, pieces_.size());
    built.append(last);
  } else {
    if (pending_) {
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
  // A rename over the name changes the inode it leads to; size and time come from the open
  // descriptor and show a change made in place.
  return named.st_dev == device_ && named.st_ino == inode_ && opened.st_size == size_ &&
         sameTime(opened.st_mtim, modified_);
}
