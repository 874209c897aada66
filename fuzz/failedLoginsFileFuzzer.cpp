// The failed-login file's line reader and its writer, through the store transaction as every run
// writes it.
#include "dataFileProperties.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxStoreTransaction.h"

namespace {

// Supplies the members that the templates of dataFileProperties.h call on File, so that a single
// line, a built list and a whole file are each checked for failed logins.
struct failedLoginsFile {
  using record = kelBaxFailedLoginDataType;
  struct writer {
    kelBaxErrorType (*function)(const std::vector<record> &, const kelBaxConfigurationOptionsType *);
    bool newlineAfterLast;
    bool refusesWhole = true;
  };
  static constexpr const char *fileName = kelBaxFailedLoginsDataFilename;

  static kelBaxErrorType parse(std::string_view line, record *parsed) {
    return KelBaxParseFailedLoginLine(line, parsed);
  }
  static std::string format(const record &failure) { return KelBaxFormatFailedLoginLine(failure); }
  static bool same(const record &left, const record &right) {
    return left.source == right.source && left.time == right.time;
  }
  // The source is taken as it comes, with no filtering, so records that must be refused can reach
  // the writer as well.
  static record build(const kelBaxFuzz::pieces &fields) {
    record failure;
    failure.source = fields[0];
    failure.time = kelBaxFuzz::number(fields[1]);
    return failure;
  }
  // The whole list is formatted before anything is committed, so a list refused there returns with
  // no file touched, which is what refusesWhole promises and checkWriters tests.
  static kelBaxErrorType commit(const std::vector<record> &list, const kelBaxConfigurationOptionsType *configuration) {
    std::string content;
    if (const kelBaxErrorType code = KelBaxFormatFailedLoginsFile(list, &content); code != kelBaxOk)
      return code;
    return KelBaxCommitDataFile(configuration, kelBaxFailedLoginsDataFilename, std::move(content), kelBaxNoBackup);
  }
  // With newlineAfterLast true, checkWriters judges the last line with its newline like the
  // others, and checkFile does not pass this writer over.
  static std::vector<writer> writers() { return {{commit, true}}; }
  static kelBaxErrorType read(std::vector<record> *list, const kelBaxConfigurationOptionsType *configuration) {
    return KelBaxGetFailedLogins(list, configuration);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return kelBaxFuzz::fuzzDataFile<failedLoginsFile>(kelBaxFuzz::text(data, size));
}
