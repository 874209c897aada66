#include "kelBaxPasswordResets.h"

#include <algorithm>

#include "kelBaxFunctions.h"
#include "kelBaxRecordLayout.h"

namespace {

using passwordReset = kelBaxPasswordResetDataType;

constexpr kelBaxRecordLayoutType<passwordReset, 5> passwordResetLine{
    .fileNameOf = KelBaxGetPasswordResetsFileName,
    .missingFile = kelBaxMissingFileIsEmpty,
    .lineEnd = kelBaxNewlineRemovedFirst,
    .refusesZeroByte = true,
    .fields = {
        {{.number = &passwordReset::userId, .mayBeEmpty = false},
         {.text = &passwordReset::keyDigest, .maximumLength = kelBaxPasswordResetDigestLength, .mayBeEmpty = false},
         {.text = &passwordReset::passwordDigest,
          .maximumLength = kelBaxPasswordResetDigestLength,
          .mayBeEmpty = false},
         {.number = &passwordReset::issueTime, .mayBeEmpty = false},
         {.number = &passwordReset::expirationTime, .mayBeEmpty = false}}}};

bool isDigest(std::string_view text) {
  return text.size() == kelBaxPasswordResetDigestLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

kelBaxErrorType KelBaxParsePasswordResetLine(std::string_view line, kelBaxPasswordResetDataType *record) {
  if (record == nullptr)
    return kelBaxNullPointer;
  kelBaxPasswordResetDataType parsed;
  if (const kelBaxErrorType code = KelBaxParseRecordLine<passwordResetLine>(line, &parsed); code != kelBaxOk)
    return code;
  // Anything else is no digest this system made: the file has been tampered with.
  if (!isDigest(parsed.keyDigest) || !isDigest(parsed.passwordDigest))
    return kelBaxUserFileCorrupted;
  *record = std::move(parsed);
  return kelBaxOk;
}

std::string KelBaxFormatPasswordResetLine(const kelBaxPasswordResetDataType &record) {
  return KelBaxFormatRecordLine<passwordResetLine>(record);
}

kelBaxErrorType KelBaxGetPasswordResetsFileName(const kelBaxConfigurationOptionsType *configuration,
                                                std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxPasswordResetsDataFilename, *fileName);
}

kelBaxErrorType KelBaxGetPasswordResets(std::vector<kelBaxPasswordResetDataType> *list,
                                        const kelBaxConfigurationOptionsType *configuration) {
  std::vector<kelBaxPasswordResetDataType> read;
  if (const kelBaxErrorType code = KelBaxReadRecordList<passwordResetLine>(configuration, &read); code != kelBaxOk)
    return code;
  for (const kelBaxPasswordResetDataType &record : read)
    if (!isDigest(record.keyDigest) || !isDigest(record.passwordDigest))
      return kelBaxUserFileCorrupted;
  *list = std::move(read);
  return kelBaxOk;
}

kelBaxErrorType KelBaxFormatPasswordResetsFile(const std::vector<kelBaxPasswordResetDataType> &list,
                                               std::string *content) {
  for (const kelBaxPasswordResetDataType &record : list)
    if (!isDigest(record.keyDigest) || !isDigest(record.passwordDigest))
      return kelBaxInvalidUserData;
  return KelBaxBuildRecordFileContent<passwordResetLine>(list, true, content);
}
