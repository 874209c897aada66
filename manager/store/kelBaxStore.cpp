#include "kelBaxStore.h"

kelBaxStoreReading::~kelBaxStoreReading() = default;

kelBaxStore::~kelBaxStore() = default;

kelBaxErrorType kelBaxStore::openLoginChange(std::string_view, std::unique_ptr<kelBaxStoreChange> *change) {
  return openChange(change);
}

kelBaxErrorType kelBaxStoreReading::admit() const noexcept {
  switch (state_) {
  case kelBaxStoreOpen:
    return kelBaxOk;
  case kelBaxStoreFailed:
    return failure_;
  case kelBaxStoreCommitted:
  case kelBaxStoreClosed:
    break;
  }
  return kelBaxNullPointer;
}

kelBaxErrorType kelBaxStoreReading::settle(kelBaxErrorType code) noexcept {
  if (code != kelBaxOk && state_ == kelBaxStoreOpen) {
    state_ = kelBaxStoreFailed;
    failure_ = code;
  }
  return code;
}
