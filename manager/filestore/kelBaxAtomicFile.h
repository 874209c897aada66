// Whole-file replacement through a private temporary file in the same directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelBaxDescriptor.h"
#include "kelBaxErrors.h"

// Owns one temporary file made from a "XXXXXX" pattern. It is written whole, synced, closed and then
// renamed over its target, so that readers see either the old file or the new one. Unless it has
// been committed, the destructor removes it.
//
// Codes: kelBaxCouldNotCreateTemporaryFile (32) for anything that fails on the temporary file
// (creation, write, sync, close), kelBaxCouldNotOpenFile (29) when the rename fails. After any
// failure the temporary file is gone and the target untouched.
class kelBaxAtomicFile {
public:
  kelBaxAtomicFile() = default;
  kelBaxAtomicFile(const kelBaxAtomicFile &) = delete;
  kelBaxAtomicFile &operator=(const kelBaxAtomicFile &) = delete;
  ~kelBaxAtomicFile();

  // directory (ending in "/") followed by pattern, whose last six characters must be "XXXXXX". The
  // file gets mode 0600 whatever the umask. Codes of KelBaxGetAbsoluteFileName, or 32.
  kelBaxErrorType create(const std::string &directory, const char *pattern);
  // The same in the directory open as directoryDescriptor (which must outlive the file): the file is
  // made, renamed and removed relative to it, so that no link on the way is followed, and name() is
  // the file's name in it.
  kelBaxErrorType createIn(int directoryDescriptor, const char *pattern);
  // Appends data; 32 if it cannot all be written (the file is then discarded).
  kelBaxErrorType write(std::string_view data);
  // Appends length bytes of the open file descriptor from offset on, without moving its position;
  // the kernel copies them where it can, so they never pass through this process. 32 when they
  // cannot all be read or written (the file is then discarded).
  kelBaxErrorType copyFrom(int descriptor, std::uint64_t offset, std::uint64_t length);
  // Syncs and closes the file (32); commit does it when it has not been done.
  kelBaxErrorType finish();
  // Renames the file over target (29 on failure), then syncs the directory as far as it can. In a
  // directory given by its descriptor, target is a name in it.
  kelBaxErrorType commit(const std::string &target);
  // Removes the temporary file now.
  void discard() noexcept;
  // The finished file now belongs to someone else (a journal that renames it): it is no longer
  // removed when this object goes away.
  void keep() noexcept;

  const std::string &name() const noexcept { return name_; }

private:
  std::string directory_;
  // -1 for a file named by its path.
  int directoryDescriptor_ = -1;
  std::string name_;
  kelBaxDescriptor descriptor_;
  bool finished_ = false;
};
