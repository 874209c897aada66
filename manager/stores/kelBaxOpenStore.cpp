// The choice among the stores, the one unit that knows them all.
#include <memory>
#include <string>

#include "kelBaxFileStore.h"
#include "kelBaxPostgresStore.h"
#include "kelBaxPrivateDataFiles.h"
#include "kelBaxStore.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreTransaction.h"

// Any storeKind other than kelBaxStoreInPostgres gives the file store. Making that one reports no
// error here, so an unusable data directory shows up only when the store is used.
kelBaxErrorType KelBaxOpenStore(const kelBaxConfigurationOptionsType &configuration,
                                std::unique_ptr<kelBaxStore> *store) {
  if (store == nullptr)
    return kelBaxNullPointer;
  if (configuration.storeKind == kelBaxStoreInPostgres)
    return KelBaxOpenPostgresStore(configuration, store);
  *store = std::make_unique<kelBaxFileStore>(configuration);
  return kelBaxOk;
}

void KelBaxSetStoreNotices(const char *waitNotice, const char *unfinishedNotice) {
  KelBaxSetStoreWaitNotice(waitNotice);
  KelBaxSetStoreUnfinishedNotice(unfinishedNotice);
}

// storeKind is not consulted: the data files are checked whichever store is configured.
kelBaxErrorType KelBaxCheckStoreIsPrivate(const kelBaxConfigurationOptionsType &configuration,
                                          std::string &offendingPath) {
  return KelBaxCheckPrivateDataFiles(configuration, offendingPath);
}

// Fills the session in two steps: the store first, then the snapshot that this store opens. The
// session keeps both, so the store stays alive beside what it opened. When the second step fails,
// session->store is already set, so the returned code, not that pointer, tells whether the session
// can be used.
kelBaxErrorType KelBaxOpenSnapshot(const kelBaxConfigurationOptionsType &configuration,
                                   kelBaxStoreSession<kelBaxStoreSnapshot> *session) {
  if (session == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenStore(configuration, &session->store); code != kelBaxOk)
    return code;
  return session->store->openSnapshot(&session->opened);
}

// Same order and same partial result on failure as KelBaxOpenSnapshot, but for a change.
kelBaxErrorType KelBaxOpenChange(const kelBaxConfigurationOptionsType &configuration,
                                 kelBaxStoreSession<kelBaxStoreChange> *session) {
  if (session == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenStore(configuration, &session->store); code != kelBaxOk)
    return code;
  return session->store->openChange(&session->opened);
}

// Differs from KelBaxOpenChange in handing source on to the store, which is given it as a view:
// the caller's text must outlive this call.
kelBaxErrorType KelBaxOpenLoginChange(const kelBaxConfigurationOptionsType &configuration, std::string_view source,
                                      kelBaxStoreSession<kelBaxStoreChange> *session) {
  if (session == nullptr)
    return kelBaxNullPointer;
  if (const kelBaxErrorType code = KelBaxOpenStore(configuration, &session->store); code != kelBaxOk)
    return code;
  return session->store->openLoginChange(source, &session->opened);
}
