// The machine-readable forms of the listings (format=tsv or format=json): one record per account,
// its fields always in the order id, nickname, profile, name, email, then those of the listing
// itself (-U: lockTime, unlockRequestTime, in seconds since the epoch, 0 for none).
//
// tsv: a heading line of the field names, then one line per record, fields separated by tabs (no
// field can hold a tab, a line end or a colon: the alphabets allow none).
// json: one array of objects, one object per line, numbers as numbers, strings escaped as JSON
// requires; "[]" when there is no record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kelBaxErrors.h"
#include "kelBaxStoreRecords.h"

enum kelBaxListingFormatType {
  kelBaxTableListing, // the fixed-column table, without format=
  kelBaxTsvListing,
  kelBaxJsonListing,
};

// The value of format=: empty for the table. kelBaxInvalidArgument (19) for any other word.
kelBaxErrorType KelBaxParseListingFormat(const std::string &value, kelBaxListingFormatType *format);

// Escapes text as the contents of a JSON string (without the quotes).
void KelBaxAppendJsonString(std::string &out, std::string_view text);

// Writes the records to output through a buffer of its own, flushed when full, at finish() and when
// it goes away, so that a listing of any length runs in flat memory.
class kelBaxMachineListing {
public:
  // extraFields: the names of the fields after email, all numbers. withPasswords: a last field
  // "password" holds each account's encoding (empty while it awaits acceptance).
  kelBaxMachineListing(std::FILE *output, kelBaxListingFormatType format, std::vector<const char *> extraFields = {},
                       bool withPasswords = false);
  kelBaxMachineListing(const kelBaxMachineListing &) = delete;
  kelBaxMachineListing &operator=(const kelBaxMachineListing &) = delete;
  ~kelBaxMachineListing() { flush(); }

  // The heading (tsv) or the opening bracket (json); once, before the first record.
  void begin();
  void record(std::uint64_t id, std::string_view nickname, std::uint64_t profile, std::string_view name,
              std::string_view email, const std::vector<std::uint64_t> &extra = {}, std::string_view password = {});
  void record(const kelBaxUserLineView &account) {
    record(account.userId, account.nickname, account.profile, account.name, account.email, {}, account.password);
  }
  void record(const kelBaxUserDataType &account, const std::vector<std::uint64_t> &extra = {}) {
    record(account.userId, account.nickname, account.profile, account.name, account.email, extra);
  }
  // The closing bracket (json), then the buffer goes out.
  void finish();
  void flush();
  // flush(), then the stream's own buffer: false when anything could not be written.
  bool flushed();

private:
  static constexpr std::size_t bufferSize = 64 * 1024;

  std::FILE *output_;
  kelBaxListingFormatType format_;
  std::vector<const char *> extraFields_;
  bool withPasswords_;
  std::string buffer_;
  bool begun_ = false;
  bool first_ = true;
};
