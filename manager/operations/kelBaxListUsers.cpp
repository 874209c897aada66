#include "kelBaxListUsers.h"

#include <memory>

#include "kelBaxStore.h"

kelBaxErrorType KelBaxListUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::unique_ptr<kelBaxStore> store;
  if (const kelBaxErrorType code = KelBaxOpenStore(*configuration, &store); code != kelBaxOk)
    return code;
  std::unique_ptr<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = store->openSnapshot(&snapshot); code != kelBaxOk)
    return code;
  return snapshot->visitUsers(visitor);
}
