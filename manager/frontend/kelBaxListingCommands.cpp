// -s, -S, -q and -Q: list users and pending registration requests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelBaxDecimal.h"
#include "kelBaxCliUserInterface.h"
#include "kelBaxCommandHandlers.h"
#include "kelBaxCommandSteps.h"
#include "kelBaxGetPendingRegistrationRequests.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxGetUsers.h"
#include "kelBaxMachineListing.h"
#include "kelBaxRunConfiguration.h"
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
  explicit userRecords(kelBaxListingFormatType format) : records_(stdout, format) {}
  void KelBaxBegin() override { records_.begin(); }
  void KelBaxVisit(const kelBaxUserLineView &account) override { records_.record(account); }
  void finish() { records_.finish(); }
  void abandon() { records_.flush(); }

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
  if (format != kelBaxTableListing) {
    userRecords records(format);
    if (const kelBaxErrorType result = KelBaxVisitUsers(&state.configuration, records); result != kelBaxOk) {
      records.abandon();
      return KelBaxReportError(result, state.language);
    }
    records.finish();
    return kelBaxOk;
  }
  userTable table(KelBaxCliText(kelBaxUsersListMessage, state), 40);
  if (const kelBaxErrorType result = KelBaxVisitUsers(&state.configuration, table); result != kelBaxOk) {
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
