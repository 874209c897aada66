// Moving a system between its two stores: the colon files of the data directory and the PostgreSQL
// database of the configuration's connection keys. Each copy is one transaction on each side and
// leaves its source as it was; the password encodings go across as they stand, so every password
// still logs in.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// Creates the tables of the PostgreSQL store (see kelBaxPostgresSchema.h). 78, 79, 82, and the codes
// of the connection.
kelBaxErrorType KelBaxCreateStoreTables(const kelBaxConfigurationOptionsType &configuration);

// Copies every record of the data files (under the file store's lock) into the PostgreSQL store,
// which must hold the tables of this version (81) and no record (83), in one database transaction:
// every record is read back inside it and compared with its source before the commit (84 when one
// differs; nothing is then copied). copied gets what was copied. 52 when there is no users file;
// the readers' codes (29, 34); 49 or 50 for two accounts of the files that share a nickname or an
// address; 78, 79, 80, 65 and the connection's codes.
kelBaxErrorType KelBaxCopyFilesToPostgres(const kelBaxConfigurationOptionsType &configuration,
                                          kelBaxStoreContentsType *copied);

// Copies every record of the PostgreSQL store (one snapshot) into data files in one commit of the
// file store, which must hold no data file with a record (83). Every file's content is read back
// line by line and compared with the records before the commit (84). 81 without the tables; the
// codes of the transaction (2, 3, 29, 32, 65); 30 for a record no line can hold.
kelBaxErrorType KelBaxCopyPostgresToFiles(const kelBaxConfigurationOptionsType &configuration,
                                          kelBaxStoreContentsType *copied);
