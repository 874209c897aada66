/*
 * Binds the requests file to the generic record code through one constant layout, shared by
 * parsing, formatting, reading and the read-back check, so a changed field takes effect in all of
 * them. A write first turns the whole list into text, checking each record, and only then commits
 * it.
 */
#include "kelBaxRequests.h"

#include "kelBaxFunctions.h"
#include "kelBaxRecordLayout.h"
#include "kelBaxStoreTransaction.h"

namespace {

using request = kelBaxRequestDataType;

// The password's emptiness is judged before its newline is removed: "...:\n" is an empty password,
// while a last line ending in ":" lacks one.
constexpr kelBaxRecordLayoutType<request, 4> requestLine{
    .fileNameOf = KelBaxGetRequestsFileName,
    // A missing requests file is created empty, as its first reader always has.
    .missingFile = kelBaxMissingFileIsCreated,
    .lineEnd = kelBaxNewlineEndsLastField,
    .refusesZeroByte = true,
    .fields = {{{.number = &request::expirationTime},
                {.number = &request::friendId},
                {.number = &request::userId},
                {.text = &request::password, .maximumLength = kelBaxMaximumPasswordLength, .mayBeEmpty = false}}}};

} // namespace

kelBaxErrorType KelBaxParseRequestLine(std::string_view line, kelBaxRequestDataType *record) {
  // "50::9:ab\n" gives expirationTime 50, friendId 0 (an empty number reads as 0), userId 9 and
  // password "ab".
  return KelBaxParseRecordLine<requestLine>(line, record);
}

std::string KelBaxFormatRequestLine(const kelBaxRequestDataType &record) {
  // Refuses nothing: a password holding ":" is caught only by the read-back check in
  // KelBaxBuildRequestsFileContent.
  return KelBaxFormatRecordLine<requestLine>(record);
}

kelBaxErrorType KelBaxGetRequestsFileName(const kelBaxConfigurationOptionsType *configuration, std::string *fileName) {
  return KelBaxGetDataFileName(configuration, &kelBaxConfigurationOptionsType::requestingUsersDataFilename, fileName);
}

kelBaxErrorType KelBaxGetRequestList(std::vector<kelBaxRequestDataType> *list,
                                     const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxReadRecordList<requestLine>(configuration, list);
}

kelBaxErrorType KelBaxBuildRequestsFileContent(const std::vector<kelBaxRequestDataType> &list, std::string *content) {
  // The last line needs its "\n" too: with an empty password it would otherwise end in ":" and
  // fail to read back.
  return KelBaxBuildRecordFileContent<requestLine>(list, true, content);
}

kelBaxErrorType KelBaxWriteRequestsFile(const std::vector<kelBaxRequestDataType> &list,
                                        const kelBaxConfigurationOptionsType *configuration) {
  // Checked here because the file name is taken from configuration before the commit is called.
  if (configuration == nullptr)
    return kelBaxNullPointer;
  std::string content;
  if (const kelBaxErrorType code = KelBaxBuildRequestsFileContent(list, &content); code != kelBaxOk)
    return code;
  return KelBaxCommitDataFile(configuration, configuration->requestingUsersDataFilename, std::move(content),
                              kelBaxNoBackup);
}
