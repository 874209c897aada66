// The listing of every account (-s), streamed from a snapshot of the store.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// Every account the visitor wants, in store order, with flat memory whatever the store's size: 1;
// the codes of the snapshot and of the stream (1, 2, 3, 29, 34, 65), all before the first visit.
kelBaxErrorType KelBaxListUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor);
