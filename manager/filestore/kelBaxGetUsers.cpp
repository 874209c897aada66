#include "kelBaxGetUsers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <cstdint>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxStoreTransaction.h"

namespace {

bool fieldFits(std::string_view field, std::size_t maximumLength) { return field.size() <= maximumLength; }

// The first ":" in [from, end), or end. Sixteen or eight bytes at a time: the fields are short, and
// a library search per field costs more in setting up than in searching.
const char *findColon(const char *from, const char *end) {
#if defined(__SSE2__)
  const __m128i colon = _mm_set1_epi8(':');
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, colon)); found != 0)
      return from + std::countr_zero(static_cast<unsigned>(found));
    from += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t lowSevenBits = 0x7f7f7f7f7f7f7f7fULL;
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    const std::uint64_t zeroWhereColon = word ^ (ones * ':');
    // The high bit of exactly those bytes that are zero (no borrow from one byte into the next).
    const std::uint64_t colons = ~(((zeroWhereColon & lowSevenBits) + lowSevenBits) | zeroWhereColon | lowSevenBits);
    if (colons != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(colons) : std::countl_zero(colons);
      return from + bit / 8;
    }
    from += 8;
  }
  while (from != end && *from != ':')
    ++from;
  return from;
}

// "%llu:%s:%s:%llu:%s:%s" of the record appended to text: a text field ends at a zero byte, as
// with %s.
void appendUserLine(std::string &text, const kelBaxUserDataType &record) {
  char digits[std::numeric_limits<unsigned long long>::digits10 + 2];
  const auto number = [&](std::uint64_t value) {
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  const auto field = [&](const std::string &value) { text.append(value.c_str()); };
  number(record.userId);
  text += ':';
  field(record.nickname);
  text += ':';
  field(record.password);
  text += ':';
  number(record.profile);
  text += ':';
  field(record.name);
  text += ':';
  field(record.email);
}

// A number field as "%llu" writes it.
bool isShortestNumber(std::string_view field) { return !field.empty() && (field[0] != '0' || field.size() == 1); }

kelBaxErrorType writeUsersFile(const std::vector<kelBaxUserDataType> &list,
                               const kelBaxConfigurationOptionsType *configuration, bool newlineAfterLast,
                               kelBaxBackupRuleType backup) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildUsersFileContent(list, newlineAfterLast, &content); code != kelBaxOk)
    return code;
  return KelBaxCommitDataFile(configuration, configuration->usersDataFilename, std::move(content), backup);
}

} // namespace

bool KelBaxUserLineReadsBack(std::string_view line, const kelBaxUserDataType &record) {
  kelBaxUserLineView parsed;
  return KelBaxIsSingleLine(line) && KelBaxParseUserLineView(line, &parsed) == kelBaxOk &&
         parsed.userId == record.userId && parsed.nickname == record.nickname && parsed.password == record.password &&
         parsed.profile == record.profile && parsed.name == record.name && parsed.email == record.email;
}

bool KelBaxIsCanonicalUserLine(std::string_view line, const kelBaxUserLineView &account) {
  const std::string_view text = KelBaxRemoveNewline(line);
  // The fields are views into line, in order, one ":" apart.
  const char *const start = text.data();
  const std::string_view userId(start, static_cast<std::size_t>(account.nickname.data() - 1 - start));
  const char *const afterPassword = account.password.data() + account.password.size() + 1;
  const std::string_view profile(afterPassword, static_cast<std::size_t>(account.name.data() - 1 - afterPassword));
  return isShortestNumber(userId) && isShortestNumber(profile) &&
         account.email.data() + account.email.size() == start + text.size();
}

kelBaxErrorType KelBaxBuildUsersFileContent(const std::vector<kelBaxUserDataType> &list, bool newlineAfterLast,
                                            std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  // Every line is formatted straight into the one content and checked there, as it stands.
  std::string joined;
  // Room for the longest lines these records can give: two 20-digit numbers, five ":" and "\n".
  std::size_t room = 0;
  for (const kelBaxUserDataType &record : list)
    room += record.nickname.size() + record.password.size() + record.name.size() + record.email.size() + 46;
  joined.reserve(room);
  for (std::size_t index = 0; index < list.size(); ++index) {
    const std::size_t start = joined.size();
    appendUserLine(joined, list[index]);
    if (newlineAfterLast || index + 1 < list.size())
      joined += '\n';
    if (!KelBaxUserLineReadsBack(std::string_view(joined).substr(start), list[index]))
      return kelBaxInvalidUserData;
  }
  *content = std::move(joined);
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseUserLineView(std::string_view line, kelBaxUserLineView *view) {
  // A zero byte has no place in these text files: a field holding one would be cut short when the
  // record is written back, so the writer would refuse the very list the reader gave.
  if (line.find('\0') != std::string_view::npos)
    return view == nullptr ? kelBaxNullPointer : kelBaxUserFileCorrupted;
  return KelBaxParseZeroFreeUserLineView(line, view);
}

kelBaxErrorType KelBaxParseZeroFreeUserLineView(std::string_view line, kelBaxUserLineView *view) {
  if (view == nullptr)
    return kelBaxNullPointer;
  // The fields as kelBaxFieldSplitter cuts them at ":" (an empty rest gives no further field), without
  // its object: every read of the users file spends most of its time here.
  const char *rest = line.data();
  const char *const end = rest + line.size();
  const auto slice = [&rest, end](std::string_view *field) {
    if (rest == end)
      return false;
    const char *colon = findColon(rest, end);
    *field = std::string_view(rest, static_cast<std::size_t>(colon - rest));
    rest = colon == end ? end : colon + 1;
    return true;
  };
  kelBaxUserLineView parsed;
  std::string_view userId;
  if (!slice(&userId) || !KelBaxParseNumber(userId, &parsed.userId))
    return kelBaxUserFileCorrupted;
  if (!slice(&parsed.nickname) || !fieldFits(parsed.nickname, kelBaxMaximumNicknameLength))
    return kelBaxUserFileCorrupted;
  if (!slice(&parsed.password) || !fieldFits(parsed.password, kelBaxMaximumPasswordLength))
    return kelBaxUserFileCorrupted;
  std::string_view profile;
  if (!slice(&profile) || !KelBaxParseNumber(profile, &parsed.profile))
    return kelBaxUserFileCorrupted;
  if (!slice(&parsed.name) || !fieldFits(parsed.name, kelBaxMaximumNameLength))
    return kelBaxUserFileCorrupted;
  std::string_view email;
  if (!slice(&email))
    return kelBaxUserFileCorrupted;
  parsed.email = KelBaxRemoveNewline(email);
  if (!fieldFits(parsed.email, kelBaxMaximumEmailLength))
    return kelBaxUserFileCorrupted;
  *view = parsed;
  return kelBaxOk;
}

kelBaxErrorType KelBaxParseUserLine(std::string_view line, kelBaxUserDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  kelBaxUserLineView view;
  if (const kelBaxErrorType code = KelBaxParseUserLineView(line, &view); code != kelBaxOk)
    return code;
  KelBaxCopyUserLineView(view, record);
  return kelBaxOk;
}

std::string KelBaxFormatUserLine(const kelBaxUserDataType &record) {
  std::string line;
  appendUserLine(line, record);
  return line;
}

kelBaxErrorType KelBaxGetUsersFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), configuration->usersDataFilename.c_str(),
                                   *fileName);
}

kelBaxErrorType kelBaxUsersFileReader::open(const kelBaxConfigurationOptionsType *configuration) {
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetUsersFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  return lines_.open(fileName);
}

kelBaxErrorType kelBaxUsersFileReader::next(kelBaxUserLineView *account, bool *atEnd, std::string_view *line) {
  if (account == nullptr || atEnd == nullptr)
    return kelBaxNullPointer;
  std::string_view text;
  if (const kelBaxErrorType code = lines_.next(&text, atEnd); code != kelBaxOk || *atEnd)
    return code;
  if (line != nullptr)
    *line = text;
  return lines_.lineHoldsZero() ? kelBaxUserFileCorrupted : KelBaxParseZeroFreeUserLineView(text, account);
}

kelBaxErrorType KelBaxVisitUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor,
                                 std::size_t chunkSize, std::size_t holdLimit) {
  kelBaxUsersFileReader reader(chunkSize);
  {
    // Only the opening needs the lock: commits replace the file by renaming, never in place, so the
    // one that was opened stays whole, and a slow reader of the listing holds up no change.
    const kelBaxStoreReadLock readLock(configuration);
    if (readLock.code() != kelBaxOk)
      return readLock.code();
    if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
      return code;
  }
  // The wanted lines, as they stand in the file, while the rest of it is checked.
  std::string held;
  held.reserve(std::min(holdLimit, reader.fileSize()));
  bool allHeld = true;
  std::uint64_t resumeAt = 0;
  kelBaxUserLineView account;
  std::string_view line;
  for (bool atEnd = false;;) {
    if (const kelBaxErrorType code = reader.next(&account, &atEnd, &line); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    if (!allHeld || !visitor.KelBaxWants(account))
      continue;
    if (held.size() + line.size() <= holdLimit) {
      held.append(line);
    } else {
      allHeld = false;
      resumeAt = reader.lineOffset();
    }
  }
  visitor.KelBaxBegin();
  for (std::string_view rest = held; !rest.empty();) {
    const std::size_t newline = rest.find('\n');
    const std::size_t length = newline == std::string_view::npos ? rest.size() : newline + 1;
    // Read once already: it parses as it did.
    if (const kelBaxErrorType code = KelBaxParseUserLineView(rest.substr(0, length), &account); code != kelBaxOk)
      return code;
    rest.remove_prefix(length);
    visitor.KelBaxVisit(account);
  }
  if (allHeld)
    return kelBaxOk;
  if (const kelBaxErrorType code = reader.seek(resumeAt); code != kelBaxOk)
    return code;
  for (bool atEnd = false;;) {
    if (const kelBaxErrorType code = reader.next(&account, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      return kelBaxOk;
    if (visitor.KelBaxWants(account))
      visitor.KelBaxVisit(account);
  }
}

kelBaxErrorType KelBaxGetUsers(std::vector<kelBaxUserDataType> *list,
                               const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxGetUsersWhere(
      configuration, [](std::size_t, const kelBaxUserLineView &) { return true; }, list);
}

kelBaxErrorType KelBaxGetUsersWhere(const kelBaxConfigurationOptionsType *configuration,
                                    const kelBaxUserSelectionType &keep, std::vector<kelBaxUserDataType> *list) {
  if (configuration == nullptr || list == nullptr || !keep)
    return kelBaxNullPointer;
  kelBaxUsersFileReader reader;
  if (const kelBaxErrorType code = reader.open(configuration); code != kelBaxOk)
    return code;
  std::vector<kelBaxUserDataType> users;
  kelBaxUserLineView account;
  for (std::size_t index = 0;; ++index) {
    bool atEnd = false;
    if (const kelBaxErrorType code = reader.next(&account, &atEnd); code != kelBaxOk)
      return code;
    if (atEnd)
      break;
    if (keep(index, account))
      KelBaxCopyUserLineView(account, &users.emplace_back());
  }
  *list = std::move(users);
  return kelBaxOk;
}

kelBaxErrorType KelBaxWriteUsersFile(const std::vector<kelBaxUserDataType> &list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  return writeUsersFile(list, configuration, false, kelBaxKeepBackup);
}

kelBaxErrorType KelBaxWriteUsersFileWithoutBackup(const std::vector<kelBaxUserDataType> &list,
                                                  const kelBaxConfigurationOptionsType *configuration) {
  return writeUsersFile(list, configuration, true, kelBaxNoBackup);
}
