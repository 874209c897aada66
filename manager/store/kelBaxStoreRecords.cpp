/*
 * Copies an account's stored fields into a record from either of its two forms, digests text for
 * password resets, tests the form of a reset key and looks up a lock by account. No function here
 * keeps state between calls.
 */
#include "kelBaxStoreRecords.h"

#include <algorithm>

#include "kelBaxSha256Digest.h"

namespace {

// The stored fields of an account, from a record or from a stream's views.
template <class Account> void copyStoredFields(const Account &from, kelBaxUserDataType *record) {
  // Assigning a view to a string copies its characters, so the record stays good after the
  // stream's views have gone.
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

std::string KelBaxPasswordResetDigest(std::string_view text) {
  kelBaxSha256Digest digest;
  digest.update(text);
  return digest.finishHex();
}

bool KelBaxIsPasswordResetKeyForm(std::string_view key) {
  // The length test turns away an empty key, which the character search alone would accept.
  return key.size() == kelBaxPasswordResetKeyLength &&
         key.find_first_not_of(kelBaxPasswordResetKeyCharacters) == std::string_view::npos;
}

kelBaxLockedUserDataType *KelBaxFindLockedUser(std::vector<kelBaxLockedUserDataType> &list, std::uint64_t userId) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const kelBaxLockedUserDataType &record) { return record.userId == userId; });
  // The pointer leads into list itself, so adding or removing elements can leave it dangling.
  return found == list.end() ? nullptr : &*found;
}
