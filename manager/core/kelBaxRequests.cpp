#include "kelBaxRequests.h"

#include "kelBaxDataFileLines.h"
#include "kelBaxDecimal.h"
#include "kelBaxFunctions.h"
#include "kelBaxPrivateDataFiles.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxTextFormat.h"

kelBaxErrorType KelBaxParseRequestLine(std::string_view line, kelBaxRequestDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  // A zero byte has no place in these text files: a field holding one would be cut short when the
  // record is written back, so the writer would refuse the very list the reader gave.
  if (line.find('\0') != std::string_view::npos)
    return kelBaxUserFileCorrupted;
  kelBaxFieldSplitter splitter(line);
  kelBaxRequestDataType parsed;
  for (std::uint64_t *number : {&parsed.expirationTime, &parsed.friendId, &parsed.userId}) {
    const auto field = splitter.KelBaxSliceString(":");
    if (!field || !KelBaxParseNumber(*field, number))
      return kelBaxUserFileCorrupted;
  }
  // The newline is removed only after the emptiness test: "...:\n" is an empty password, while a
  // last line ending in ":" is corrupted.
  const auto password = splitter.KelBaxSliceString(":");
  if (!password || password->empty())
    return kelBaxUserFileCorrupted;
  const std::string_view passwordText = KelBaxRemoveNewline(*password);
  if (passwordText.size() > kelBaxMaximumPasswordLength)
    return kelBaxUserFileCorrupted;
  parsed.password = passwordText;
  *record = std::move(parsed);
  return kelBaxOk;
}

std::string KelBaxFormatRequestLine(const kelBaxRequestDataType &record) {
  return KelBaxFormat("%llu:%llu:%llu:%s", static_cast<unsigned long long>(record.expirationTime),
                      static_cast<unsigned long long>(record.friendId), static_cast<unsigned long long>(record.userId),
                      record.password.c_str());
}

kelBaxErrorType KelBaxGetRequestsFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(),
                                   configuration->requestingUsersDataFilename.c_str(), *fileName);
}

kelBaxErrorType KelBaxGetRequestList(std::vector<kelBaxRequestDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  if (list == nullptr || configuration == nullptr)
    return kelBaxNullPointer;
  std::string fileName;
  if (const kelBaxErrorType code = KelBaxGetRequestsFileName(configuration, &fileName); code != kelBaxOk)
    return code;
  bool missing = false;
  if (const kelBaxErrorType code = KelBaxReadRecordFile(fileName, KelBaxParseRequestLine, list, &missing);
      code != kelBaxOk || !missing)
    return code;
  // A missing requests file is created empty, as its first reader always has.
  return KelBaxCreatePrivateFile(fileName);
}

kelBaxErrorType KelBaxBuildRequestsFileContent(const std::vector<kelBaxRequestDataType> &list, std::string *content) {
  if (content == nullptr)
    return kelBaxNullPointer;
  std::string joined;
  for (const kelBaxRequestDataType &request : list) {
    const std::string text = KelBaxFormatRequestLine(request);
    const std::string line = text + "\n";
    // A password that would not read back (too long, or holding ":" or a newline) would spoil the
    // whole file.
    kelBaxRequestDataType parsed;
    if (text.find('\n') != std::string::npos || KelBaxParseRequestLine(line, &parsed) != kelBaxOk ||
        parsed.userId != request.userId || parsed.friendId != request.friendId || parsed.password != request.password ||
        parsed.expirationTime != request.expirationTime)
      return kelBaxInvalidUserData;
    joined += line;
  }
  *content = std::move(joined);
  return kelBaxOk;
}

kelBaxErrorType KelBaxWriteRequestsFile(const std::vector<kelBaxRequestDataType> &list,
                                        const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string content;
  // Each record must read back as itself before the commit, so a password holding ":" stops the
  // write with kelBaxInvalidUserData before anything is committed.
  if (const kelBaxErrorType code = KelBaxBuildRequestsFileContent(list, &content); code != kelBaxOk)
    return code;
  return KelBaxCommitDataFile(configuration, configuration->requestingUsersDataFilename, std::move(content),
                              kelBaxNoBackup);
}
