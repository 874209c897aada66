#include "kelBaxFailedLogins.h"

#include <algorithm>

#include "kelBaxFunctions.h"
#include "kelBaxRecordLayout.h"

namespace {

using failedLogin = kelBaxFailedLoginDataType;

constexpr kelBaxRecordLayoutType<failedLogin, 2> failedLoginLine{
    .fileNameOf = KelBaxGetFailedLoginsFileName,
    .missingFile = kelBaxMissingFileIsEmpty,
    .lineEnd = kelBaxNewlineRemovedFirst,
    .refusesZeroByte = true,
    .fields = {{{.text = &failedLogin::source, .maximumLength = kelBaxMaximumLoginSourceLength, .mayBeEmpty = false},
                {.number = &failedLogin::time, .mayBeEmpty = false}}}};

} // namespace

kelBaxErrorType KelBaxParseFailedLoginLine(std::string_view line, kelBaxFailedLoginDataType *record) {
  return KelBaxParseRecordLine<failedLoginLine>(line, record);
}

std::string KelBaxFormatFailedLoginLine(const kelBaxFailedLoginDataType &record) {
  return KelBaxFormatRecordLine<failedLoginLine>(record);
}

kelBaxErrorType KelBaxGetFailedLoginsFileName(const kelBaxConfigurationOptionsType *configuration,
                                              std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), kelBaxFailedLoginsDataFilename, *fileName);
}

kelBaxErrorType KelBaxGetFailedLogins(std::vector<kelBaxFailedLoginDataType> *list,
                                      const kelBaxConfigurationOptionsType *configuration) {
  return KelBaxReadRecordList<failedLoginLine>(configuration, list);
}

kelBaxErrorType KelBaxFormatFailedLoginsFile(const std::vector<kelBaxFailedLoginDataType> &list, std::string *content) {
  return KelBaxBuildRecordFileContent<failedLoginLine>(list, true, content);
}
