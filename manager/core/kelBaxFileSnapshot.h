// One data file as it was before an operation changed it, so that an operation whose later write
// fails can take its earlier one back.
#pragma once

#include <string>

#include "kelBaxErrors.h"

class kelBaxFileSnapshot {
public:
  // unknown: the name was refused or the file could not be read, so nothing can be put back.
  enum stateType { unknown, absent, present };

  // Records directory + fileName as it is now; temporaryPattern ("XXXXXX" at its end) names the
  // temporary file of a restoring write. kelBaxOk when the file was read; otherwise the code of
  // KelBaxGetAbsoluteFileName or 29 (missing or unreadable), and state() tells which. A caller that
  // only wants restore() may ignore the code.
  kelBaxErrorType take(const std::string &directory, const std::string &fileName, const char *temporaryPattern);

  stateType state() const { return state_; }
  const std::string &content() const { return content_; }

  // Puts the file back: the recorded bytes through an atomic replacement (mode 0600, no backup), or
  // removal if it was absent. A file found as it was is left alone, and so is one whose state was
  // unknown. It runs on failure paths whose code is already decided, so it does what it can and
  // reports nothing.
  void restore() const;

private:
  std::string directory_;
  std::string fileName_;
  const char *temporaryPattern_ = nullptr;
  stateType state_ = unknown;
  std::string content_;
};
