// The registration requests file's line reader and its writer.
#include "dataFileProperties.h"
#include "kelBaxRequests.h"

namespace {

// Describes one kind of data file to the fuzzDataFile template as static members without state:
// its record type, its writers, its file name and the calls that parse, format, compare and read
// its records.
struct requestsFile {
  using record = kelBaxRequestDataType;
  struct writer {
    kelBaxErrorType (*function)(const std::vector<record> &, const kelBaxConfigurationOptionsType *);
    bool newlineAfterLast;
    // A refusal touches nothing (appending one by one keeps what came before the refused one).
    bool refusesWhole = true;
  };
  static constexpr const char *fileName = "requesting.users";

  static kelBaxErrorType parse(std::string_view line, record *parsed) { return KelBaxParseRequestLine(line, parsed); }
  static std::string format(const record &request) { return KelBaxFormatRequestLine(request); }
  static bool same(const record &left, const record &right) {
    return left.userId == right.userId && left.friendId == right.friendId && left.password == right.password &&
           left.expirationTime == right.expirationTime;
  }
  // The pieces come in the order expiration time, friend, user, password. A missing piece reads as
  // empty, which gives 0 for a number: pieces "12" and "3" alone make expirationTime 12, friendId
  // 3, userId 0 and an empty password.
  static record build(const kelBaxFuzz::pieces &fields) {
    record request;
    request.expirationTime = kelBaxFuzz::number(fields[0]);
    request.friendId = kelBaxFuzz::number(fields[1]);
    request.userId = kelBaxFuzz::number(fields[2]);
    request.password = fields[3];
    return request;
  }
  // Only the first two members are given, so refusesWhole keeps its default of true.
  static std::vector<writer> writers() { return {{KelBaxWriteRequestsFile, true}}; }
  static kelBaxErrorType read(std::vector<record> *list, const kelBaxConfigurationOptionsType *configuration) {
    return KelBaxGetRequestList(list, configuration);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return kelBaxFuzz::fuzzDataFile<requestsFile>(kelBaxFuzz::text(data, size));
}
