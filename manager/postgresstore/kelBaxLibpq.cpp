/*
 * Loads the PostgreSQL client library at run time and fills a table of function pointers from it.
 * The table is handed out whole or not at all: one missing function makes the load fail.
 * KelBaxLoadLibpq puts a static around this work, so a process loads the library once and shares
 * one table.
 */
#include "kelBaxLibpq.h"

#include <dlfcn.h>

namespace {

// The pointer type is deduced from the table's member, so the cast follows the declaration in
// libpq's header.
template <typename Function> bool bind(void *handle, const char *name, Function &function) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr)
    return false;
  // POSIX makes a function's address from dlsym usable this way.
  function = reinterpret_cast<Function>(symbol);
  return true;
}

} // namespace

kelBaxErrorType KelBaxLoadLibpqFrom(const char *libraryName, kelBaxLibpqType *library) {
  if (libraryName == nullptr || library == nullptr)
    return kelBaxNullPointer;
  // Kept loaded for the rest of the run: connections may live until exit.
  void *handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return kelBaxDatabaseLibraryMissing;
  // Filled locally, so the caller's table stays as it was when a function is missing.
  kelBaxLibpqType loaded;
  const bool whole =
      bind(handle, "PQconnectdbParams", loaded.connectdbParams) && bind(handle, "PQstatus", loaded.status) &&
      bind(handle, "PQerrorMessage", loaded.errorMessage) && bind(handle, "PQfinish", loaded.finish) &&
      bind(handle, "PQsetNoticeProcessor", loaded.setNoticeProcessor) &&
      bind(handle, "PQtransactionStatus", loaded.transactionStatus) && bind(handle, "PQexec", loaded.exec) &&
      bind(handle, "PQexecParams", loaded.execParams) && bind(handle, "PQprepare", loaded.prepare) &&
      bind(handle, "PQexecPrepared", loaded.execPrepared) && bind(handle, "PQresultStatus", loaded.resultStatus) &&
      bind(handle, "PQresultErrorField", loaded.resultErrorField) && bind(handle, "PQclear", loaded.clear) &&
      bind(handle, "PQntuples", loaded.ntuples) && bind(handle, "PQnfields", loaded.nfields) &&
      bind(handle, "PQgetvalue", loaded.getvalue) && bind(handle, "PQgetlength", loaded.getlength) &&
      bind(handle, "PQgetisnull", loaded.getisnull) && bind(handle, "PQcmdTuples", loaded.cmdTuples);
  if (!whole) {
    // No pointer into the library has left this function yet, so it can be unloaded.
    dlclose(handle);
    return kelBaxDatabaseLibraryMissing;
  }
  *library = loaded;
  return kelBaxOk;
}

kelBaxErrorType KelBaxLoadLibpq(const kelBaxLibpqType **library) {
  if (library == nullptr)
    return kelBaxNullPointer;
  static kelBaxLibpqType loaded;
  // The language runs this initializer once, even with several threads calling, and loaded is
  // filled by the time it ends. A failure is remembered too: later calls do not try again.
  static const kelBaxErrorType answer = KelBaxLoadLibpqFrom(kelBaxLibpqLibraryName, &loaded);
  *library = answer == kelBaxOk ? &loaded : nullptr;
  return answer;
}
