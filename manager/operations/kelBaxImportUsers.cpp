/*
 * Takes accounts from lines of text into the store, all of them or none. KelBaxImportUsers cuts
 * the content into lines and has checkLine validate each alone, with KelBaxCheckImportedEncoding
 * judging the password field. Lines that pass are gathered as records, the others as refusals
 * under their line numbers. One store change then checks the records against the accounts already
 * there, and it is committed only when neither step refused a line.
 */
#include "kelBaxImportUsers.h"

#include <algorithm>

#include "kelBaxAccountMaintenance.h"
#include "kelBaxFunctions.h"
#include "kelBaxPasswords.h"
#include "kelBaxProfiles.h"
#include "kelBaxSecret.h"
#include "kelBaxStore.h"

namespace {

// desLength is the whole encoding, salt included; the other hash lengths leave out the method and
// the salt. The longest "$1$" encoding taken has 3 + 8 + 1 + 22 = 34 characters.
constexpr std::size_t desLength = 13;
constexpr std::size_t md5HashLength = 22;
constexpr std::size_t sha256HashLength = 43;
constexpr std::size_t sha512HashLength = 86;
constexpr std::size_t md5LongestSalt = 8;
constexpr std::size_t shaLongestSalt = 16;

bool onlySaltCharacters(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kelBaxSaltCharacters) == std::string_view::npos;
}

// "$m$salt$hash" split at its last "$"; false when it has not that shape.
bool splitDollarEncoding(std::string_view encoding, std::string_view *salt, std::string_view *hash) {
  // In "$1$abc$hash" the last "$" is at 6, so the salt is the 3 characters from 3 on. In "$1$hash"
  // it is at 2, which leaves no salt part, and the answer is false.
  const std::size_t last = encoding.rfind('$');
  if (encoding.size() < 4 || last < 3)
    return false;
  *salt = encoding.substr(3, last - 3);
  *hash = encoding.substr(last + 1);
  return true;
}

// The views point into the line's own text, which must outlive them. "a:b::d" gives four fields
// with an empty third.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos)
      return fields;
    line.remove_prefix(colon + 1);
  }
}

// The checks of one line on its own, in the order its fields stand.
kelBaxErrorType checkLine(std::string_view line, kelBaxUserDataType *record) {
  // A carriage return would end up inside the last field.
  if (line.find('\r') != std::string_view::npos)
    return kelBaxInvalidUserData;
  const std::vector<std::string_view> fields = fieldsOf(line);
  if (fields.size() != 4)
    return kelBaxInvalidUserData;
  // Filled before the checks, so after a refusal the record holds unchecked text and the caller
  // must drop it.
  record->nickname = fields[0];
  record->password = fields[1];
  record->name = fields[2];
  record->email = fields[3];
  if (KelBaxCheckNickname(record->nickname.c_str(), kelBaxNicknameCharacters, 1, kelBaxMaximumNicknameLength) !=
      kelBaxOk)
    return kelBaxInvalidNickname;
  if (const kelBaxErrorType code = KelBaxCheckImportedEncoding(record->password); code != kelBaxOk)
    return code;
  if (KelBaxCheckStringField(record->name.c_str(), kelBaxNameCharacters, 1, kelBaxMaximumNameLength) != kelBaxOk)
    return kelBaxInvalidName;
  if (KelBaxCheckEmail(record->email.c_str(), kelBaxEmailCharacters, 1, kelBaxMaximumEmailLength) != kelBaxOk)
    return kelBaxInvalidEmail;
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxCheckImportedEncoding(std::string_view encoding) {
  kelBaxCryptAlgorithmType algorithm{};
  const std::string whole(encoding);
  // The size is tested first, so front() is not called on an empty encoding.
  if (encoding.size() == desLength && encoding.front() != '$') {
    if (!onlySaltCharacters(encoding))
      return kelBaxInvalidSalt;
  } else if (encoding.size() < 3 || encoding.front() != '$' || encoding[2] != '$' ||
             KelBaxGetCryptAlgorithm(whole.c_str(), &algorithm) != kelBaxOk) {
    return kelBaxUnsupportedAlgorithm;
  } else {
    std::string_view salt;
    std::string_view hash;
    if (!splitDollarEncoding(encoding, &salt, &hash) || !onlySaltCharacters(salt) || !onlySaltCharacters(hash))
      return kelBaxInvalidSalt;
    const char method = encoding[1];
    const std::size_t longestSalt = method == '1' ? md5LongestSalt : shaLongestSalt;
    // A known method other than '1' and '5' is measured as SHA-512, so adding a method needs its
    // lengths here too.
    const std::size_t hashLength = method == '1' ? md5HashLength : method == '5' ? sha256HashLength : sha512HashLength;
    if (salt.size() > longestSalt || hash.size() != hashLength)
      return kelBaxInvalidSalt;
  }
  // The DES branch has not set algorithm yet, and the salt below is taken out according to it.
  if (KelBaxGetCryptAlgorithm(whole.c_str(), &algorithm) != kelBaxOk)
    return kelBaxUnsupportedAlgorithm;
  // crypt itself has the last word: the salt must give back an encoding of the very same shape, or
  // no password could ever be checked against it.
  kelBaxSecret probe;
  static_cast<void>(probe.assign("probe"));
  const std::string salt = KelBaxGetSaltOfEncoding(encoding, algorithm);
  std::string again;
  // Only the length and the leading salt are compared: the probe's hash is not expected to equal
  // that of the unknown password.
  if (KelBaxEncodePasswordWithSpecificSalt(&probe, salt.c_str(), &again) != kelBaxOk ||
      again.size() != encoding.size() || again.compare(0, salt.size(), salt) != 0)
    return kelBaxInvalidSalt;
  return kelBaxOk;
}

kelBaxErrorType KelBaxImportUsers(const kelBaxConfigurationOptionsType *configuration, std::string_view content,
                                  std::uint64_t profile, std::vector<kelBaxImportRefusalType> *refusals,
                                  std::size_t *imported) {
  if (configuration == nullptr || refusals == nullptr || imported == nullptr)
    return kelBaxNullPointer;
  refusals->clear();
  *imported = 0;
  if (profile <= kelBaxAdministratorProfile || profile > kelBaxRequestingProfile)
    return kelBaxInvalidProfile;

  // Each line on its own first: its checks need no lock.
  std::vector<kelBaxUserDataType> fresh;
  std::vector<std::size_t> lineOf;
  std::size_t number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // Counted before empty lines are skipped, so a refusal carries the line's number in the
    // content as given.
    ++number;
    if (line.empty())
      continue;
    kelBaxUserDataType record;
    record.profile = profile;
    if (const kelBaxErrorType code = checkLine(line, &record); code != kelBaxOk) {
      refusals->push_back({number, code});
      continue;
    }
    fresh.push_back(std::move(record));
    lineOf.push_back(number);
  }

  // One read of the store checks every line against it and places the accounts; with a line refused
  // already it only checks, so that the refusals are complete.
  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType code = KelBaxOpenChange(*configuration, &change); code != kelBaxOk)
    return code;
  kelBaxAdditionType addition;
  addition.checkOnly = !refusals->empty();
  const kelBaxErrorType added = change->addUsers(&fresh, &addition);
  bool conflicted = false;
  for (std::size_t index = 0; index < addition.conflicts.size() && index < lineOf.size(); ++index)
    if (addition.conflicts[index] != kelBaxOk) {
      refusals->push_back({lineOf[index], addition.conflicts[index]});
      conflicted = true;
    }
  // With a conflict the refusals are the answer; a failure without one belongs to no line, so its
  // own code goes back.
  if (added != kelBaxOk && !conflicted)
    return added;
  if (!refusals->empty()) {
    std::sort(refusals->begin(), refusals->end(),
              [](const kelBaxImportRefusalType &left, const kelBaxImportRefusalType &right) {
                return left.line < right.line;
              });
    return kelBaxImportRefused;
  }
  // Content with nothing but empty lines succeeds with imported at 0 and commits nothing.
  if (fresh.empty())
    return kelBaxOk;
  if (const kelBaxErrorType code = change->commit(); code != kelBaxOk)
    return KelBaxStoreCommitAnswer(code);
  *imported = fresh.size();
  return kelBaxOk;
}
