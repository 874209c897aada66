// libpq, loaded when a run first needs the PostgreSQL store and never before: a run on the colon
// files must not pay for the client library and the many libraries it brings along.
#pragma once

#include <libpq-fe.h>

#include "kelBaxErrors.h"

// The functions of libpq the store calls, taken from the loaded library.
struct kelBaxLibpqType {
  decltype(&PQconnectdbParams) connectdbParams = nullptr;
  decltype(&PQstatus) status = nullptr;
  decltype(&PQerrorMessage) errorMessage = nullptr;
  decltype(&PQfinish) finish = nullptr;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&PQtransactionStatus) transactionStatus = nullptr;
  decltype(&PQexec) exec = nullptr;
  decltype(&PQexecParams) execParams = nullptr;
  decltype(&PQprepare) prepare = nullptr;
  decltype(&PQexecPrepared) execPrepared = nullptr;
  decltype(&PQresultStatus) resultStatus = nullptr;
  decltype(&PQresultErrorField) resultErrorField = nullptr;
  decltype(&PQclear) clear = nullptr;
  decltype(&PQntuples) ntuples = nullptr;
  decltype(&PQnfields) nfields = nullptr;
  decltype(&PQgetvalue) getvalue = nullptr;
  decltype(&PQgetlength) getlength = nullptr;
  decltype(&PQgetisnull) getisnull = nullptr;
  decltype(&PQcmdTuples) cmdTuples = nullptr;
};

// The library's soname: the one ABI these declarations describe.
inline constexpr const char kelBaxLibpqLibraryName[] = "libpq.so.5";

// Loads kelBaxLibpqLibraryName once per process (later calls give the same answer). kelBaxOk with
// *library set; kelBaxDatabaseLibraryMissing (80) when the library cannot be loaded or lacks one of
// the functions.
kelBaxErrorType KelBaxLoadLibpq(const kelBaxLibpqType **library);

// The same for a library of another name, loaded anew, for tests of the refusal.
kelBaxErrorType KelBaxLoadLibpqFrom(const char *libraryName, kelBaxLibpqType *library);
