#include "kelBaxEmailChanges.h"

#include "kelBaxFunctions.h"
#include "kelBaxRecordLayout.h"

namespace {

using emailChange = kelBaxEmailChangeDataType;

constexpr kelBaxRecordLayoutType<emailChange, 4> emailChangeLine{
    .fileNameOf = KelBaxGetEmailChangesFileName,
    .missingFile = kelBaxMissingFileIsEmpty,
    .lineEnd = kelBaxNewlineRemovedFirst,
    .refusesZeroByte = false,
    .fields = {{{.number = &emailChange::userId, .mayBeEmpty = false},
                {.text = &emailChange::newEmail, .maximumLength = kelBaxMaximumEmailLength, .mayBeEmpty = false},
                {.text = &emailChange::keyEncoding, .maximumLength = kelBaxMaximumPasswordLength, .mayBeEmpty = false},
                {.number = &emailChange::expirationTime, .mayBeEmpty = false}}}};

} // namespace

kelBaxErrorType KelBaxParseEmailChangeLine(std::string_view line, kelBaxEmailChangeDataType *record) {
  return KelBaxParseRecordLine<emailChangeLine>(line, record);
}

std::string KelBaxFormatEmailChangeLine(const kelBaxEmailChangeDataType &record) {
  return KelBaxFormatRecordLine<emailChangeLine>(record);
}

kelBaxErrorType KelBaxGetEmailChangesFileName(const kelBaxConfigurationOptionsType *configuration,
                                              std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxEmailChangesDataFilename, *fileName);
}

kelBaxErrorType KelBaxGetEmailChanges(std::vector<kelBaxEmailChangeDataType> *list,
                                      const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxReadRecordList<emailChangeLine>(configuration, list);
}

kelBaxErrorType KelBaxFormatEmailChangesFile(std::vector<kelBaxEmailChangeDataType> list, std::string *content) {
  KelBaxSortRecordsById(list);
  return KelBaxBuildRecordFileContent<emailChangeLine>(list, true, content);
}
