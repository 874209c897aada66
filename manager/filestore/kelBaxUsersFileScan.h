// One pass over the users file for the addition of an account: every check of the new account
// against the accounts there, the id it gets and where its line goes, and the rewritten file made of
// the old one's bytes, all from the same read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxLineReader.h"
#include "kelBaxGetUsers.h"
#include "kelBaxStoreTransaction.h"

// Reads the users file once, in file order, through one bounded buffer, and keeps it open: the new
// content it gives copies the unchanged lines straight from that open file. Only the lines that the
// writer would not write as they stand (a number with leading zeros, fields after the e-mail), the
// last line (whose newline depends on its place) and the new one are formatted, and each of those
// is checked to read back as itself, as KelBaxBuildUsersFileContent checks every line.
class kelBaxUsersFileScan {
public:
  static constexpr std::size_t kelBaxNotFound = static_cast<std::size_t>(-1);

  kelBaxUsersFileScan() = default;
  kelBaxUsersFileScan(const kelBaxUsersFileScan &) = delete;
  kelBaxUsersFileScan &operator=(const kelBaxUsersFileScan &) = delete;

  // Opens the users file (1, 2, 3; 29, with missing telling whether it does not exist). Like
  // KelBaxGetUsers it takes no lock: commits replace the file by renaming, so the open one stays
  // whole. Only what is decided under the store lock (see stillCurrent) may rest on it.
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration, bool *missing = nullptr);

  // Reads the file, comparing every account's nickname with each of nicknames (at most two) and,
  // when given, its e-mail address with email. It ends at the first line that does not parse (34)
  // or cannot be read (29), which code() then gives, and, with stopAtConflict, after the first
  // account that matches any of them.
  kelBaxErrorType read(const std::vector<std::string> &nicknames, std::optional<std::string_view> email,
                       bool stopAtConflict);

  // read, to the end, of the file this scan has opened, for the file that earlier (a complete read
  // of another open file with the same nicknames and email) read: when this file begins with the
  // very bytes that came before earlier's last line, everything learnt from those lines holds, and
  // only the lines from there on are read. Otherwise the whole file is read.
  kelBaxErrorType readAfter(const kelBaxUsersFileScan &earlier, const std::vector<std::string> &nicknames,
                            std::optional<std::string_view> email);

  kelBaxErrorType code() const noexcept { return code_; }
  // The index in file order of the first account carrying nicknames[which], or kelBaxNotFound.
  std::size_t nicknameAt(std::size_t which) const noexcept;
  std::size_t emailAt() const noexcept { return state_.emailAt; }
  // What an addition of nickname (nicknames[which]) with the e-mail address of read says about this
  // file: the conflicting account first in file order (49 before 50 on the same account), else the
  // code of the read.
  kelBaxErrorType additionVerdict(std::size_t which) const noexcept;

  // The id the new account gets: the first one after the first break in the sequence of ids, else
  // the one after the last id (0 for an empty file). For a file read to its end with kelBaxOk.
  std::uint64_t newId() const noexcept { return state_.newId; }

  // The users file with record (whose userId is newId()) in its place, "\n" after every line but the
  // last: the content the addition stages. 30 when a formatted line would not read back as its
  // record; 29 when the last line cannot be read again.
  kelBaxErrorType additionContent(const kelBaxUserDataType &record, kelBaxStagedContent *content) const;

  // Whether the users file's name still stands for the file that was read, unchanged, so that what
  // was learnt from it still holds. Commits replace data files by renaming, so the same open file is
  // the same content; its size and time of change are compared as well.
  bool stillCurrent() const;

private:
  static constexpr std::size_t kelBaxMostNicknames = 2;

  // The old file's lines, from the first to the last but one, as stretches of the open file and
  // formatted texts; the new line goes before pieces_[insertAt] when a break was found.
  struct piece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Set for a line that is formatted (with its "\n"); then offset and length are unused.
    std::string text;
    bool formatted = false;
  };

  // What the read has learnt so far, besides the pieces.
  struct progress {
    std::size_t nicknameAt[kelBaxMostNicknames] = {kelBaxNotFound, kelBaxNotFound};
    std::size_t emailAt = kelBaxNotFound;
    bool conflict = false;
    std::size_t insertAt = 0;
    bool gapFound = false;
    std::uint64_t newId = 0;
    bool readsBack = true;
    std::uint64_t previousId = 0;
    // Lines read.
    std::size_t lines = 0;
    // The line read last, not yet placed: the last line of the file once the read has ended.
    bool pending = false;
    std::uint64_t pendingOffset = 0;
    std::uint64_t pendingLength = 0;
    bool pendingCanonical = false;
  };

  // The progress before the last line read, with where that line starts and how the pieces stood.
  struct snapshot {
    progress before;
    std::uint64_t lineOffset = 0;
    std::size_t pieces = 0;
    std::uint64_t lastPieceLength = 0;
  };

  kelBaxErrorType readLines(const std::vector<std::string> &nicknames, std::optional<std::string_view> email,
                            bool stopAtConflict);
  void keepPending();
  // The record of the line at offset, read again from the open file (29 when it cannot be).
  kelBaxErrorType recordAt(std::uint64_t offset, std::uint64_t length, kelBaxUserDataType *record) const;
  bool beginsLike(const kelBaxUsersFileScan &earlier, std::uint64_t length) const;

  kelBaxLineReader lines_;
  std::string fileName_;
  kelBaxErrorType code_ = kelBaxOk;
  bool complete_ = false;
  std::size_t nicknames_ = 0;
  progress state_;
  snapshot beforeLast_;
  std::vector<piece> pieces_;
  // The record of the pending line when it is not canonical.
  kelBaxUserDataType pendingRecord_;
  // The open file as read found it.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  struct timespec modified_ {};
};

// What the choice of a new account's nickname learnt of the users file, for the addition that
// follows it (see KelBaxSelectNicknameForAddition and KelBaxAddUser): the chosen nickname, the
// e-mail address it was read with, and the read itself.
struct kelBaxAdditionPlan {
  kelBaxUsersFileScan scan;
  std::string nickname;
  std::string email;
  // The nicknames the read looked for, and which of them was chosen.
  std::vector<std::string> candidates;
  std::size_t chosen = 0;
  bool ready = false;
};
