// The users file's line reader and its writers.
#include "dataFileProperties.h"
#include "kelBaxGetUsers.h"

namespace {

// Describes the users file to the fuzzDataFile template through static members without state,
// which turn lines, records and input pieces into one another and name the functions that read and
// write the file.
struct usersFile {
  using record = kelBaxUserDataType;
  struct writer {
    kelBaxErrorType (*function)(const std::vector<record> &, const kelBaxConfigurationOptionsType *);
    bool newlineAfterLast;
    // A refusal touches nothing (appending one by one keeps what came before the refused one).
    bool refusesWhole = true;
  };
  static constexpr const char *fileName = "users";

  static kelBaxErrorType parse(std::string_view line, record *parsed) { return KelBaxParseUserLine(line, parsed); }
  static std::string format(const record &user) { return KelBaxFormatUserLine(user); }
  static bool same(const record &left, const record &right) {
    return left.userId == right.userId && left.nickname == right.nickname && left.password == right.password &&
           left.profile == right.profile && left.name == right.name && left.email == right.email;
  }
  // Six pieces fill the six fields in this order, and missing ones read as empty: "7" and "ann"
  // alone give userId 7, nickname "ann", profile 0 and empty texts elsewhere.
  static record build(const kelBaxFuzz::pieces &fields) {
    record user;
    user.userId = kelBaxFuzz::number(fields[0]);
    user.nickname = fields[1];
    user.password = fields[2];
    user.profile = kelBaxFuzz::number(fields[3]);
    user.name = fields[4];
    user.email = fields[5];
    return user;
  }
  // The two writers are told apart by newlineAfterLast: false for the first, true for the one
  // without a backup. Both keep refusesWhole at its default of true.
  static std::vector<writer> writers() {
    return {{KelBaxWriteUsersFile, false}, {KelBaxWriteUsersFileWithoutBackup, true}};
  }
  static kelBaxErrorType read(std::vector<record> *list, const kelBaxConfigurationOptionsType *configuration) {
    return KelBaxGetUsers(list, configuration);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return kelBaxFuzz::fuzzDataFile<usersFile>(kelBaxFuzz::text(data, size));
}
