// The choice among the stores, the one unit that knows them all.
#include <memory>

#include "kelBaxFileStore.h"
#include "kelBaxStore.h"

kelBaxErrorType KelBaxOpenStore(const kelBaxConfigurationOptionsType &configuration,
                                std::unique_ptr<kelBaxStore> *store) {
  if (store == nullptr)
    return kelBaxNullPointer;
  *store = std::make_unique<kelBaxFileStore>(configuration);
  return kelBaxOk;
}
