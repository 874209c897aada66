/*
 * Opens one snapshot and streams the accounts from it to the visitor; the code of visitUsers is
 * returned as it stands.
 */
#include "kelBaxListUsers.h"

#include <memory>

#include "kelBaxStore.h"

kelBaxErrorType KelBaxListUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType code = KelBaxOpenSnapshot(*configuration, &snapshot); code != kelBaxOk)
    return code;
  return snapshot->visitUsers(visitor);
}
