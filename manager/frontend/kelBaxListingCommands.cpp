// -s, -S, -q and -Q: list users and pending registration requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelBaxBuildSettings.h"
#include "kelBaxDecimal.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxGetPendingRegistrationRequests.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxListUsers.h"
#include "kelBaxMachineListing.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxSearchUsers.h"
#include "kelBaxUserRows.h"

namespace {

// The table of -s and -S: the headings once the users file is known to read, so that a failed read
// leaves nothing but its error line, then one row per account as the file is read.
class userTable final : public kelBaxUserVisitor {
public:
  userTable(const char *title, int nameWidth) : title_(title), nameWidth_(nameWidth) {}

  void KelBaxBegin() override {
    std::printf("%s\n\n", title_);
    std::printf("    %-20s%-*s%-40s%-8s\n", "NICKNAME", nameWidth_, "NAME", "EMAIL", "PROFILE");
  }
  void KelBaxVisit(const kelBaxUserLineView &account) override { rows_.KelBaxPrintRow(account); }

  int finish() {
    rows_.flush();
    return rows_.rows();
  }

private:
  const char *title_;
  int nameWidth_; // of the heading's NAME column, which -s and -S have always set differently
  kelBaxUserRowPrinter rows_{stdout};
};

// format=tsv or json: the same accounts as records, streamed as the file is read.
class userRecords final : public kelBaxUserVisitor {
public:
  explicit userRecords(kelBaxListingFormatType format, std::FILE *output = stdout, bool withPasswords = false)
      : records_(output, format, {}, withPasswords) {}
  void KelBaxBegin() override { records_.begin(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override { records_.record(account); }
  void finish() { records_.finish(); }
  void abandon() { records_.flush(); }
  bool flushed() { return records_.flushed(); }

private:
  kelBaxMachineListing records_;
};

// The format the run asked for; on a bad value, its error line and false.
bool listingFormat(const kelBaxRunState &state, kelBaxListingFormatType *format, kelBaxErrorType *status) {
  *status = KelBaxParseListingFormat(state.argument(kelBaxFormatSuboption), format);
  if (*status == kelBaxOk)
    return true;
  *status = KelBaxReportError(*status, state.language);
  return false;
}

// -s passwords=FILE: the records with each account's encoding, into a file made for its owner alone
// (never over one that exists, nor through a link), synced; a failed listing leaves no file.
kelBaxErrorType writePasswordListing(kelBaxRunState &state, kelBaxListingFormatType format) {
  const std::string &fileName = state.argument(kelBaxPasswordsSuboption);
  const int descriptor =
      open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0)
    return errno == EEXIST ? kelBaxOutputFileExists : kelBaxCouldNotOpenFile;
  std::FILE *file = fdopen(descriptor, "w");
  if (file == nullptr) {
    close(descriptor);
    unlink(fileName.c_str());
    return kelBaxCouldNotOpenFile;
  }
  kelBaxErrorType result = fchmod(descriptor, S_IRUSR | S_IWUSR) == 0 ? kelBaxOk : kelBaxCouldNotOpenFile;
  {
    userRecords records(format, file, true);
    if (result == kelBaxOk)
      result = KelBaxListUsers(&state.configuration, records);
    if (result == kelBaxOk) {
      records.finish();
      if (!records.flushed() || fsync(descriptor) != 0)
        result = kelBaxCouldNotOpenFile;
    }
  }
  if (std::fclose(file) != 0 && result == kelBaxOk)
    result = kelBaxCouldNotOpenFile;
  if (result != kelBaxOk)
    unlink(fileName.c_str());
  return result;
}

void printRequesters(const std::vector<kelBaxUserDataType> &requesters, kelBaxListingFormatType format) {
  kelBaxMachineListing records(stdout, format);
  for (const kelBaxUserDataType &requester : requesters)
    records.record(requester);
  records.finish();
}

void printRequesterTable(const std::vector<kelBaxUserDataType> &requesters, const kelBaxRunState &state) {
  std::printf("    %-20s%-40s%-40s\n", "NICKNAME", "NAME", "EMAIL");
  int number = 0;
  for (const kelBaxUserDataType &requester : requesters)
    std::printf("%2i. %-20s%-40s%-40s\n", ++number, requester.nickname.c_str(), requester.name.c_str(),
                requester.email.c_str());
  std::printf("\n %s: %i.\n", KelBaxCliText(kelBaxTotalMessage, state), number);
}

} // namespace

kelBaxErrorType KelBaxRunShowCommand(kelBaxRunState &state) {
  kelBaxListingFormatType format = kelBaxTableListing;
  if (kelBaxErrorType status = kelBaxOk; !listingFormat(state, &format, &status))
    return status;
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  if (!state.argument(kelBaxPasswordsSuboption).empty()) {
    // The encodings are what a backup holds: the same person only, and only in a form for scripts.
    if (format == kelBaxTableListing)
      return KelBaxReportError(kelBaxInvalidArgument, state.language);
    if (static_cast<std::uint64_t>(KelBaxCallerUid()) != kelBaxAdministratorUid)
      return KelBaxReportError(kelBaxPermissionDenied, state.language);
    if (const kelBaxErrorType result = writePasswordListing(state, format); result != kelBaxOk)
      return KelBaxReportError(result, state.language);
    std::printf("%s %s.\n", KelBaxCliText(kelBaxListingWrittenMessage, state),
                state.argument(kelBaxPasswordsSuboption).c_str());
    return kelBaxOk;
  }
  if (format != kelBaxTableListing) {
    userRecords records(format);
    if (const kelBaxErrorType result = KelBaxListUsers(&state.configuration, records); result != kelBaxOk) {
      records.abandon();
      return KelBaxReportError(result, state.language);
    }
    records.finish();
    return kelBaxOk;
  }
  userTable table(KelBaxCliText(kelBaxUsersListMessage, state), 40);
  if (const kelBaxErrorType result = KelBaxListUsers(&state.configuration, table); result != kelBaxOk) {
    table.finish();
    return KelBaxReportError(result, state.language);
  }
  const int rows = table.finish();
  std::printf("\n %i %s.\n", rows, KelBaxCliText(kelBaxResultsMessage, state));
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunSearchCommand(kelBaxRunState &state) {
  kelBaxListingFormatType format = kelBaxTableListing;
  if (kelBaxErrorType status = kelBaxOk; !listingFormat(state, &format, &status))
    return status;
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportWithFileName); result != kelBaxOk)
    return result;
  // The search folds its patterns in place; the run's arguments stay as given.
  std::string namePattern = state.argument(kelBaxUsernameSuboption);
  std::string emailPattern = state.argument(kelBaxEmailSuboption);
  if (format != kelBaxTableListing) {
    userRecords records(format);
    if (const kelBaxErrorType result =
            KelBaxSearchUsers(&state.configuration, &namePattern, &emailPattern,
                              KelBaxParseSaturatedNumber(state.argument(kelBaxProfileSuboption)), records);
        result != kelBaxOk) {
      records.abandon();
      return KelBaxReportError(result, state.language);
    }
    records.finish();
    return kelBaxOk;
  }
  // NAME is 34 wide here, though the rows below keep 40: the search listing has always looked so.
  userTable table(KelBaxCliText(kelBaxSearchResultsMessage, state), 34);
  if (const kelBaxErrorType result =
          KelBaxSearchUsers(&state.configuration, &namePattern, &emailPattern,
                            KelBaxParseSaturatedNumber(state.argument(kelBaxProfileSuboption)), table);
      result != kelBaxOk) {
    table.finish();
    return KelBaxReportError(result, state.language);
  }
  const int rows = table.finish();
  std::printf("\n %s: %i.\n", KelBaxCliText(kelBaxTotalMessage, state), rows);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunRequestCommand(kelBaxRunState &state) {
  kelBaxListingFormatType format = kelBaxTableListing;
  if (kelBaxErrorType status = kelBaxOk; !listingFormat(state, &format, &status))
    return status;
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  const std::string &friendNickname = state.argument(kelBaxUserSuboption);
  std::vector<kelBaxUserDataType> requesters;
  if (const kelBaxErrorType result =
          KelBaxGetPendingRegistrationRequestsPerUser(&state.configuration, friendNickname.c_str(), requesters);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  if (format != kelBaxTableListing) {
    printRequesters(requesters, format);
    return kelBaxOk;
  }
  std::printf("%s %s:\n\n", KelBaxCliText(kelBaxPendingRequestsMessage, state), friendNickname.c_str());
  printRequesterTable(requesters, state);
  return kelBaxOk;
}

kelBaxErrorType KelBaxRunAllRequestsCommand(kelBaxRunState &state) {
  kelBaxListingFormatType format = kelBaxTableListing;
  if (kelBaxErrorType status = kelBaxOk; !listingFormat(state, &format, &status))
    return status;
  if (const kelBaxErrorType result = KelBaxReadRunConfiguration(state, kelBaxReportPlainly); result != kelBaxOk)
    return result;
  std::vector<kelBaxUserDataType> requesters;
  if (const kelBaxErrorType result = KelBaxGetPendingRegistrationRequests(&state.configuration, requesters);
      result != kelBaxOk)
    return KelBaxReportError(result, state.language);
  if (format != kelBaxTableListing) {
    printRequesters(requesters, format);
    return kelBaxOk;
  }
  std::printf("%s:\n\n", KelBaxCliText(kelBaxPendingRequestsMessage, state));
  printRequesterTable(requesters, state);
  return kelBaxOk;
}
