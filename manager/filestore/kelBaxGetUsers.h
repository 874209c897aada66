// The users file: one account per line, "userId:nickname:password:profile:name:email".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxConfiguration.h"
#include "kelBaxDataFileNames.h"
#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"
#include "kelBaxLineReader.h"

// The checks of KelBaxParseUserLine, without copying: view is set only on success.
kelBaxErrorType KelBaxParseUserLineView(std::string_view line, kelBaxUserLineView *view);
// The same for a line that kelBaxLineReader gave and found to hold no zero byte: that one check is
// not made again.
kelBaxErrorType KelBaxParseZeroFreeUserLineView(std::string_view line, kelBaxUserLineView *view);

// Parses one line as read from the file, with or without its "\n". kelBaxUserFileCorrupted (34)
// for a missing field, a malformed number, or a text longer than its field (nickname and name 32,
// password 256, e-mail 48 characters). record is filled only on success.
kelBaxErrorType KelBaxParseUserLine(std::string_view line, kelBaxUserDataType *record);

// "%llu:%s:%s:%llu:%s:%s" of the record, without newline.
std::string KelBaxFormatUserLine(const kelBaxUserDataType &record);

// Whether line, as it stands in the file (with its "\n" where one follows), is a single line that
// parses back as record's stored fields.
bool KelBaxUserLineReadsBack(std::string_view line, const kelBaxUserDataType &record);

// Whether line (with or without its "\n"), which parsed as account, is exactly what
// KelBaxFormatUserLine makes of that account: numbers in their shortest form, nothing after the
// e-mail field. Such a line can be copied into a rewritten file as it stands.
bool KelBaxIsCanonicalUserLine(std::string_view line, const kelBaxUserLineView &account);

// Reads the whole users file, in file order. 1, 2, 3, 29 (cannot open or read), 34; list is set
// only on success.
kelBaxErrorType KelBaxGetUsers(std::vector<kelBaxUserDataType> *list,
                               const kelBaxConfigurationOptionsType *configuration);

// Says, for every account of the users file in file order, whether it is wanted.
using kelBaxUserSelectionType = std::function<bool(std::size_t index, const kelBaxUserLineView &account)>;

// The accounts of the users file that keep selects, in file order, after the checks of KelBaxGetUsers
// (its codes): only those are held.
kelBaxErrorType KelBaxGetUsersWhere(const kelBaxConfigurationOptionsType *configuration,
                                    const kelBaxUserSelectionType &keep, std::vector<kelBaxUserDataType> *list);

// The content of a users file holding list: every line but the last followed by "\n", or every line
// when newlineAfterLast. kelBaxInvalidUserData (30) when a record would not read back as itself (a
// text over its limit, or holding ":" or a newline); content is set only on success.
kelBaxErrorType KelBaxBuildUsersFileContent(const std::vector<kelBaxUserDataType> &list, bool newlineAfterLast,
                                            std::string *content);
// The users file read one account at a time, in file order, through one bounded buffer.
class kelBaxUsersFileReader {
public:
  explicit kelBaxUsersFileReader(std::size_t chunkSize = kelBaxLineReader::kelBaxDefaultChunkSize)
      : lines_(chunkSize) {}

  // 1, 2, 3, 29 (cannot open).
  kelBaxErrorType open(const kelBaxConfigurationOptionsType *configuration);
  // The next account into account, or atEnd after the last one. 29 (cannot read), 34. line, when
  // given, receives the account's line as it stands in the file.
  kelBaxErrorType next(kelBaxUserLineView *account, bool *atEnd, std::string_view *line = nullptr);
  std::size_t fileSize() const noexcept { return lines_.fileSize(); }
  // Where the account that next gave last starts in the file, and the way back there.
  std::uint64_t lineOffset() const noexcept { return lines_.lineOffset(); }
  kelBaxErrorType seek(std::uint64_t offset) { return lines_.seek(offset); }
  kelBaxErrorType rewind() { return lines_.rewind(); }
  void close() noexcept { lines_.close(); }
  // The open file (-1 when closed), for reading parts of it again.
  int descriptor() const noexcept { return lines_.descriptor(); }

private:
  kelBaxLineReader lines_;
};

// The accounts of the users file that visitor wants, given to it without building a list. As with
// KelBaxGetUsers, one bad line fails the whole read: the file is checked to its end before the first
// visit, so a failure (1, 2, 3, 29, 34) comes before anything was visited. The lines wanted are kept
// while the file is checked, up to holdLimit bytes; only when more are wanted is the rest of the
// file read a second time, from the first line not kept. Both passes read the one file that was
// opened, so a rewrite meanwhile (which replaces the file) cannot mix two versions.
inline constexpr std::size_t kelBaxDefaultHoldLimit = 4 * 1024 * 1024;
kelBaxErrorType KelBaxVisitUsers(const kelBaxConfigurationOptionsType *configuration, kelBaxUserVisitor &visitor,
                                 std::size_t chunkSize = kelBaxLineReader::kelBaxDefaultChunkSize,
                                 std::size_t holdLimit = kelBaxDefaultHoldLimit);

// Replaces the users file with list (every line but the last followed by "\n"), keeping the former
// file as the ".backup" generation, in a store transaction of its own (so not from inside one). 1;
// 30 with nothing touched; then the codes of the transaction (2, 3, 29, 32, 65).
kelBaxErrorType KelBaxWriteUsersFile(const std::vector<kelBaxUserDataType> &list,
                                     const kelBaxConfigurationOptionsType *configuration);

// The rewrite made when an invitation is rejected: every line followed by "\n", no backup. Still
// atomic. Codes as KelBaxWriteUsersFile, 30 included.
kelBaxErrorType KelBaxWriteUsersFileWithoutBackup(const std::vector<kelBaxUserDataType> &list,
                                                  const kelBaxConfigurationOptionsType *configuration);

// The users file's full name (codes of KelBaxGetAbsoluteFileName).
kelBaxErrorType KelBaxGetUsersFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName);
