// The choice among the stores, the one unit that knows them all.
#include <memory>

#include "kelBaxFileStore.h"
#include "kelBaxPostgresStore.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxOpenStore(const kelBaxConfigurationOptionsType &configuration,
                                std::unique_ptr<kelBaxStore> *store) {
  if (store == nullptr)
    return kelBaxNullPointer;
  if (configuration.storeKind == kelBaxStoreInPostgres)
    return KelBaxOpenPostgresStore(configuration, store);
  *store = std::make_unique<kelBaxFileStore>(configuration);
  return kelBaxOk;
}
