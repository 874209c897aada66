/*
 * Reads a data file into memory and later puts it back only if it differs, so take() must run
 * before the change that restore() is to undo.
 */
#include "kelBaxFileSnapshot.h"

#include <unistd.h>

#include "kelBaxDataFiles.h"
#include "kelBaxFunctions.h"

kelBaxErrorType kelBaxFileSnapshot::take(const std::string &directory, const std::string &fileName,
                                         const char *temporaryPattern) {
  directory_ = directory;
  fileName_ = fileName;
  temporaryPattern_ = temporaryPattern;
  // Reset before the name check, so that a refused name leaves a reused snapshot unknown and
  // restore() does nothing.
  state_ = unknown;
  content_.clear();
  std::string fullName;
  if (const kelBaxErrorType code = KelBaxGetAbsoluteFileName(directory.c_str(), fileName.c_str(), fullName);
      code != kelBaxOk)
    return code;
  bool missing = false;
  const kelBaxErrorType code = KelBaxReadWholeFile(fullName, &content_, &missing);
  if (code == kelBaxOk)
    state_ = present;
  else if (missing)
    state_ = absent;
  return code;
}

void kelBaxFileSnapshot::restore() const {
  if (state_ == unknown)
    return;
  kelBaxFileSnapshot now;
  now.take(directory_, fileName_, temporaryPattern_);
  if (now.state_ == state_ && now.content_ == content_)
    return;
  // Without a temporary pattern a recorded file is not rewritten, while removing a file that was
  // absent needs none.
  if (state_ == present) {
    if (temporaryPattern_ != nullptr)
      KelBaxReplaceDataFile(directory_, fileName_, temporaryPattern_, content_, kelBaxNoBackup);
    return;
  }
  std::string fullName;
  if (KelBaxGetAbsoluteFileName(directory_.c_str(), fileName_.c_str(), fullName) == kelBaxOk)
    unlink(fullName.c_str());
}
