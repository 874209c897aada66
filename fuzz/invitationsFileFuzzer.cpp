// The invitations file's line reader, its writers and the appending of one invitation.
#include "dataFileProperties.h"
#include "kelBaxInvitations.h"

namespace {

struct invitationsFile {
  using record = kelBaxInvitationDataType;
  struct writer {
    kelBaxErrorType (*function)(const std::vector<record> &, const kelBaxConfigurationOptionsType *);
    bool newlineAfterLast;
    // A refusal touches nothing (appending one by one keeps what came before the refused one).
    bool refusesWhole = true;
  };
  static constexpr const char *fileName = "invited.users";

  static kelBaxErrorType parse(std::string_view line, record *parsed) {
    return KelBaxParseInvitationLine(line, parsed);
  }
  static std::string format(const record &invitation) { return KelBaxFormatInvitationLine(invitation); }
  static bool same(const record &left, const record &right) {
    return left.userId == right.userId && left.temporaryPassword == right.temporaryPassword &&
           left.expirationTime == right.expirationTime;
  }
  static record build(const kelBaxFuzz::pieces &fields) {
    record invitation;
    invitation.userId = kelBaxFuzz::number(fields[0]);
    invitation.temporaryPassword = fields[1];
    invitation.expirationTime = kelBaxFuzz::number(fields[2]);
    return invitation;
  }
  // Appending one by one must leave the same file content as a writer that ends every line.
  // Appending starts from an empty file, as the reader needs one even for no invitation.
  static kelBaxErrorType appendAll(const std::vector<record> &list,
                                   const kelBaxConfigurationOptionsType *configuration) {
    if (const kelBaxErrorType code = KelBaxWriteInvitationsFileWithoutBackup({}, configuration); code != kelBaxOk)
      return code;
    for (const record &invitation : list)
      if (const kelBaxErrorType code = KelBaxAppendInvitation(invitation, configuration); code != kelBaxOk)
        return code;
    return kelBaxOk;
  }
  static std::vector<writer> writers() {
    return {
        {KelBaxWriteInvitationsFile, false}, {KelBaxWriteInvitationsFileWithoutBackup, true}, {appendAll, true, false}};
  }
  static kelBaxErrorType read(std::vector<record> *list, const kelBaxConfigurationOptionsType *configuration) {
    return KelBaxGetInvitationList(list, configuration);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return kelBaxFuzz::fuzzDataFile<invitationsFile>(kelBaxFuzz::text(data, size));
}
