/*
 * Passes the data directory and the file name selected by the member pointer to the shared path
 * builder, after null checks that protect both dereferences.
 */
#include "kelBaxRecordLayout.h"

kelBaxErrorType KelBaxGetDataFileName(const kelBaxConfigurationOptionsType *configuration,
                                      const std::string kelBaxConfigurationOptionsType::*member,
                                      std::string *fileName) {
  if (configuration == nullptr || fileName == nullptr)
    return kelBaxNullPointer;
  return KelBaxGetAbsoluteFileName(configuration->dataDirectory.c_str(), (configuration->*member).c_str(), *fileName);
}
