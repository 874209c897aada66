/*
 * Searches the accounts by putting a filter between the listing and the receiver of the matches.
 * KelBaxListUsers drives the filter, which tests each account it is asked about against folded
 * copies of the patterns and forwards the survivors. The overload that returns a vector runs the
 * same search with a collecting visitor. Patterns are folded once and account fields during each
 * comparison, so both sides are in upper case when they meet.
 */
#include "kelBaxSearchUsers.h"

#include <string_view>

#include "kelBaxFunctions.h"
#include "kelBaxListUsers.h"

namespace {

// Only "a" to "z" change, whatever locale a library may have set: bytes of 128 and above stay.
char foldToUpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

void foldToUpperCase(std::string &text) {
  for (char &character : text)
    character = foldToUpperCase(character);
}

// The reader admits no name or e-mail address longer than this.
constexpr std::size_t longestSearchedField =
    kelBaxMaximumNameLength > kelBaxMaximumEmailLength ? kelBaxMaximumNameLength : kelBaxMaximumEmailLength;

// foldedPattern must already be in upper case, since only text is folded here. For example, "ANA"
// is found in "Mariana", folded to "MARIANA", at index 4.
bool containsFolded(std::string_view text, std::string_view foldedPattern) {
  if (foldedPattern.size() > text.size())
    return false;
  char folded[longestSearchedField];
  // Keeps the copy below inside the fixed buffer; a longer text counts as no match.
  if (text.size() > sizeof folded)
    return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    folded[index] = foldToUpperCase(text[index]);
  // The view is given its length because the buffer has no terminating zero and is filled only
  // that far.
  return std::string_view(folded, text.size()).find(foldedPattern) != std::string_view::npos;
}

bool inUse(const std::string *pattern) { return pattern != nullptr && !pattern->empty(); }

// Passes on the accounts that meet every criterion in use.
class searchFilter final : public kelBaxUserVisitor {
public:
  searchFilter(std::string *namePattern, std::string *emailPattern, std::uint64_t profile, kelBaxUserVisitor &found)
      : namePattern_(namePattern), emailPattern_(emailPattern), profile_(profile), found_(found) {
    // Matching starts while the file is still being checked; the caller's texts are folded only
    // once it has been read whole.
    if (inUse(namePattern))
      foldToUpperCase(foldedName_ = *namePattern);
    if (inUse(emailPattern))
      foldToUpperCase(foldedEmail_ = *emailPattern);
  }

  // A criterion not in use left its folded copy empty, or its profile 0, and is skipped. The
  // receiver is asked last, so it can still decline an account that meets every criterion.
  bool KelBaxWants(const kelBaxUserLineView &account) override {
    if (profile_ != 0 && account.profile != profile_)
      return false;
    if (!foldedName_.empty() && !containsFolded(account.name, foldedName_))
      return false;
    if (!foldedEmail_.empty() && !containsFolded(account.email, foldedEmail_))
      return false;
    return found_.KelBaxWants(account);
  }

  // Folding the caller's strings here cannot disturb the matching, which uses the filter's own
  // copies.
  void KelBaxBegin() override {
    if (inUse(namePattern_))
      foldToUpperCase(*namePattern_);
    if (inUse(emailPattern_))
      foldToUpperCase(*emailPattern_);
    found_.KelBaxBegin();
  }

  void KelBaxVisit(const kelBaxUserLineView &account) override { found_.KelBaxVisit(account); }

private:
  std::string *namePattern_;
  std::string *emailPattern_;
  std::string foldedName_;
  std::string foldedEmail_;
  std::uint64_t profile_;
  kelBaxUserVisitor &found_;
};

class collectAccounts final : public kelBaxUserVisitor {
public:
  void KelBaxVisit(const kelBaxUserLineView &account) override {
    KelBaxCopyUserLineView(account, &accounts.emplace_back());
  }
  std::vector<kelBaxUserDataType> accounts;
};

} // namespace

kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile, kelBaxUserVisitor &found) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // Empty patterns pass here and only switch their criterion off below.
  if (namePattern == nullptr && emailPattern == nullptr && profile == 0)
    return kelBaxNullPointer;
  // The filter keeps pointers to the patterns and a reference to found, so all of them must
  // outlive the listing call.
  searchFilter filter(namePattern, emailPattern, profile, found);
  return KelBaxListUsers(configuration, filter);
}

kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile,
                                  std::vector<kelBaxUserDataType> &result) {
  collectAccounts found;
  if (const kelBaxErrorType code = KelBaxSearchUsers(configuration, namePattern, emailPattern, profile, found);
      code != kelBaxOk)
    return code;
  // Reached only after a complete search: a failure leaves the caller's list as it was, while
  // success replaces its former content.
  result = std::move(found.accounts);
  return kelBaxOk;
}
