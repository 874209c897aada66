#include "kelBaxStoreRecords.h"

namespace {

// The stored fields of an account, from a record or from a stream's views.
template <class Account> void copyStoredFields(const Account &from, kelBaxUserDataType *record) {
  record->userId = from.userId;
  record->nickname = from.nickname;
  record->password = from.password;
  record->profile = from.profile;
  record->name = from.name;
  record->email = from.email;
}

} // namespace

void KelBaxCopyStoredUserFields(const kelBaxUserDataType &from, kelBaxUserDataType *record) {
  copyStoredFields(from, record);
}

void KelBaxCopyUserLineView(const kelBaxUserLineView &view, kelBaxUserDataType *record) {
  copyStoredFields(view, record);
}
