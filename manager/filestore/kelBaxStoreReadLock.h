// The shared lock of the commands that only read, over the transaction that settles what a killed
// run left.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreLock.h"

// Holds the lock shared while a command reads, after settling whatever a killed run left
// unfinished (for which it takes the lock exclusively for a moment). A reader makes the lock file
// (0600) where there is none; only where the run may not write the data directory and no journal is
// there does the read go on without the lock, since no change can be committed there. Inside a
// change of this same process (an exclusive lock held, as by an open transaction) it takes nothing. code() is kelBaxOk
// or the code of the lock or the settling (65 after the bound, 34 for a journal that cannot be read); the reader
// returns it.
class kelBaxStoreReadLock {
public:
  explicit kelBaxStoreReadLock(const kelBaxConfigurationOptionsType *configuration);
  kelBaxErrorType code() const noexcept { return code_; }

private:
  kelBaxStoreLock lock_;
  kelBaxErrorType code_ = kelBaxOk;
};
