#include "kelBaxStoreReadLock.h"

#include <string>

#include "kelBaxDataFileNames.h"
#include "kelBaxFunctions.h"
#include "kelBaxStoreTransaction.h"

kelBaxStoreReadLock::kelBaxStoreReadLock(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr || KelBaxStoreLockHeldExclusively())
    return;
  std::string fileName;
  if (KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxStoreLockFileName, fileName) != kelBaxOk)
    return; // the reader refuses the same name itself
  // A reader makes the lock file where there is none yet (a store made by hand). Where it cannot,
  // because the run may not write the data directory, no change can be committed there either (the
  // directory is the run's own, or it is refused as not private), so a store without a journal is
  // read without the lock.
  if (!KelBaxStoreLockFileCanBeHad(fileName) && !KelBaxStoreNeedsSettling(configuration))
    return;
  // A commit that a killed run left is settled before anything is read; a few rounds, in case other
  // runs keep leaving journals between the two locks.
  for (int round = 0; round < 3; ++round) {
    if (code_ = lock_.acquire(configuration, kelBaxSharedLock); code_ != kelBaxOk)
      return;
    if (!KelBaxStoreNeedsSettling(configuration))
      return;
    lock_.release();
    kelBaxStoreLock exclusive;
    if (code_ = exclusive.acquire(configuration, kelBaxExclusiveLock); code_ != kelBaxOk)
      return;
    if (code_ = KelBaxSettleStore(configuration); code_ != kelBaxOk)
      return;
  }
  code_ = lock_.acquire(configuration, kelBaxSharedLock);
}
