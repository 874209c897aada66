// The password reset links file's line reader and its writer, through the store transaction as the
// operations write it.
#include "dataFileProperties.h"
#include "kelBaxPasswordResets.h"
#include "kelBaxStoreTransaction.h"

namespace {

// Adapts password reset records to the fuzzDataFile template, which takes this struct as its type
// argument and gets the input as text. Records are built from input pieces or parsed from a line,
// and compared field by field. The one writer formats a whole list and commits it under the file
// name that fileName also gives.
struct passwordResetsFile {
  using record = kelBaxPasswordResetDataType;
  struct writer {
    kelBaxErrorType (*function)(const std::vector<record> &, const kelBaxConfigurationOptionsType *);
    bool newlineAfterLast;
    bool refusesWhole = true;
  };
  static constexpr const char *fileName = kelBaxPasswordResetsDataFilename;

  static kelBaxErrorType parse(std::string_view line, record *parsed) {
    return KelBaxParsePasswordResetLine(line, parsed);
  }
  static std::string format(const record &reset) { return KelBaxFormatPasswordResetLine(reset); }
  static bool same(const record &left, const record &right) {
    return left.userId == right.userId && left.keyDigest == right.keyDigest &&
           left.passwordDigest == right.passwordDigest && left.issueTime == right.issueTime &&
           left.expirationTime == right.expirationTime;
  }
  // Missing pieces read as empty, so a short input still gives a full record, with 0 for its
  // absent numbers. Other bytes count too: "12a" becomes 127, as 'a' is 97 and adds 97 % 10.
  static record build(const kelBaxFuzz::pieces &fields) {
    record reset;
    reset.userId = kelBaxFuzz::number(fields[0]);
    reset.keyDigest = fields[1];
    reset.passwordDigest = fields[2];
    reset.issueTime = kelBaxFuzz::number(fields[3]);
    reset.expirationTime = kelBaxFuzz::number(fields[4]);
    return reset;
  }
  // The whole list is formatted before the commit, so a record the formatter refuses returns its
  // code with the file untouched.
  static kelBaxErrorType commit(const std::vector<record> &list, const kelBaxConfigurationOptionsType *configuration) {
    std::string content;
    if (const kelBaxErrorType code = KelBaxFormatPasswordResetsFile(list, &content); code != kelBaxOk)
      return code;
    return KelBaxCommitDataFile(configuration, kelBaxPasswordResetsDataFilename, std::move(content), kelBaxNoBackup);
  }
  // The entry leaves refusesWhole at its default of true, which holds because commit formats
  // first.
  static std::vector<writer> writers() { return {{commit, true}}; }
  static kelBaxErrorType read(std::vector<record> *list, const kelBaxConfigurationOptionsType *configuration) {
    return KelBaxGetPasswordResets(list, configuration);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return kelBaxFuzz::fuzzDataFile<passwordResetsFile>(kelBaxFuzz::text(data, size));
}
