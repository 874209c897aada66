// The store interface over a PostgreSQL database that many hosts may share.
//
// A snapshot is a REPEATABLE READ, READ ONLY transaction: one committed state from its first read to
// its close. A change is a REPEATABLE READ transaction that first locks every table of the store IN
// EXCLUSIVE MODE (readers go on, another change waits, 65 after the build's store lock bound), so
// changes follow one another as the file store's do; its stages are statements of that transaction,
// which only its COMMIT shows to anyone else, and a change that is closed or lost uncommitted leaves
// nothing. A change's reads see its own stages. The tables must be of this build's version (83).
#pragma once

#include <memory>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"

// The PostgreSQL store of the configuration's connection settings; nothing is loaded or connected
// until the first snapshot or change (then 80, 81, 83, or the codes of the connection). 1 without
// configuration. The configuration must outlive the store.
kelBaxErrorType KelBaxOpenPostgresStore(const kelBaxConfigurationOptionsType &configuration,
                                        std::unique_ptr<kelBaxStore> *store);
