#include "kelBaxSearchUsers.h"

#include <string_view>

#include "kelBaxFunctions.h"
#include "kelBaxListUsers.h"

namespace {

void foldToUpperCase(std::string &text) {
  for (char &character : text)
    character = KelBaxFoldSearchCharacter(character);
}

// The reader admits no name or e-mail address longer than this.
constexpr std::size_t longestSearchedField =
    kelBaxMaximumNameLength > kelBaxMaximumEmailLength ? kelBaxMaximumNameLength : kelBaxMaximumEmailLength;

bool containsFolded(std::string_view text, std::string_view foldedPattern) {
  if (foldedPattern.size() > text.size())
    return false;
  char folded[longestSearchedField];
  if (text.size() > sizeof folded)
    return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    folded[index] = KelBaxFoldSearchCharacter(text[index]);
  return std::string_view(folded, text.size()).find(foldedPattern) != std::string_view::npos;
}

bool inUse(const std::string *pattern) { return pattern != nullptr && !pattern->empty(); }

// Passes on the accounts that meet every criterion in use.
class searchFilter final : public kelBaxUserVisitor {
public:
  // Matching starts while the file is still being checked; the caller's texts are folded only once
  // it has been read whole.
  searchFilter(std::string *namePattern, std::string *emailPattern, std::uint64_t profile, kelBaxUserVisitor &found)
      : namePattern_(namePattern), emailPattern_(emailPattern), criteria_(namePattern, emailPattern, profile),
        found_(found) {}

  bool KelBaxWants(const kelBaxUserLineView &account) override {
    return criteria_.matches(account) && found_.KelBaxWants(account);
  }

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
  kelBaxUserSearchCriteria criteria_;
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

kelBaxUserSearchCriteria::kelBaxUserSearchCriteria(const std::string *namePattern, const std::string *emailPattern,
                                                   std::uint64_t profile)
    : profile_(profile) {
  if (inUse(namePattern))
    foldToUpperCase(foldedName_ = *namePattern);
  if (inUse(emailPattern))
    foldToUpperCase(foldedEmail_ = *emailPattern);
}

bool kelBaxUserSearchCriteria::matches(const kelBaxUserLineView &account) const {
  if (profile_ != 0 && account.profile != profile_)
    return false;
  if (!foldedName_.empty() && !containsFolded(account.name, foldedName_))
    return false;
  return foldedEmail_.empty() || containsFolded(account.email, foldedEmail_);
}

kelBaxErrorType KelBaxSearchUsers(const kelBaxConfigurationOptionsType *configuration, std::string *namePattern,
                                  std::string *emailPattern, std::uint64_t profile, kelBaxUserVisitor &found) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  // Empty patterns pass here and only switch their criterion off below.
  if (namePattern == nullptr && emailPattern == nullptr && profile == 0)
    return kelBaxNullPointer;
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
  result = std::move(found.accounts);
  return kelBaxOk;
}
