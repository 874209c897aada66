// Accounts selected by a piece of the name, a piece of the e-mail address and a profile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

// The accounts of the users file that meet every criterion in use, in file order. A missing or empty
// pattern and a profile of 0 are criteria not in use. The patterns are matched as substrings without
// regard to the case of "a" to "z" (no other byte is folded); a non-empty pattern is left in upper
// case in the caller's string. The nickname is not searched.
// Codes: 1 (no configuration, or both patterns missing with profile 0); those of the store's snapshot and its reads.
// result is set only on success, possibly to an empty list.
kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile,
                                  std::vector<kelBaxUserDataType> &result);

// The same search giving each matching account to found, in file order, instead of building a list:
// found.KelBaxBegin once the users file is known to read (the patterns are folded just before), then
// found.KelBaxVisit per match. Same codes; on failure found was not called at all.
kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile, kelBaxUserVisitor &found);

// Only "a" to "z" change, whatever locale a library may have set: bytes of 128 and above stay.
constexpr char KelBaxFoldSearchCharacter(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

// The criteria of the search, matched against one account at a time, for a listing that reads the
// users file itself. The patterns are copied, folded; the caller's are left as they are.
class kelBaxUserSearchCriteria {
public:
  kelBaxUserSearchCriteria(const std::string *namePattern, const std::string *emailPattern, std::uint64_t profile);
  bool matches(const kelBaxUserLineView &account) const;

private:
  std::string foldedName_;
  std::string foldedEmail_;
  std::uint64_t profile_;
};
