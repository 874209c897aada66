// What every data-file writer promises whatever its record type: a record that the reader would
// refuse is never written, and a write that fails (the file-size limit is reached) leaves the old
// file, its companions and no temporary file behind. One table per record type.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreTestSupport.h"

namespace {

// Its 106 characters also give the oversize writes their bulk; the limits below count on that
// length.
const std::string sha512Encoding =
    "$6$abcdefghijklmnop$J/AWykHqo2Tx5UtavGnFc3ytI33la50JpzLTarSWVhkIXK6wOjNwwZjsrIw2UgmrER2EKrSHCeQyAINEEXAk1/";
const std::string md5Encoding = "$1$abcdef$8xWYR8OOgQ290cAuSlLIo.";

// A record with one thing wrong, and the label that names it in a failure message.
template <typename Record> struct spoiltRecord {
  const char *fault;
  Record record;
};

// One way of writing the spoilt record, with the valid records it goes with.
template <typename Record> struct refusingWriter {
  const char *name;
  std::function<kelBaxErrorType(const Record &spoilt, const kelBaxConfigurationOptionsType *)> write;
};

// One write that needs more room than the file-size limit gives.
struct oversizeWrite {
  const char *name;
  std::function<kelBaxErrorType(const kelBaxConfigurationOptionsType *)> write;
};

using fileContents = std::vector<std::pair<std::string, std::string>>;

// Left undefined on purpose of the compiler's help: a record type added to the suite without its
// own table does not compile.
template <typename Record> struct dataFile;

using kelBaxStoreTest::user;

// Starts from a valid account and lets the caller change it, so a refusal can only come from the
// field that was spoilt.
kelBaxUserDataType spoiltUser(const std::function<void(kelBaxUserDataType &)> &spoil) {
  kelBaxUserDataType record = user(1, "b");
  spoil(record);
  return record;
}

// Of the three tables this is the one with a companion. Its backup says "older", not the old users
// content, so a failed write that had already renewed the backup would be noticed.
template <> struct dataFile<kelBaxUserDataType> {
  static constexpr const char *name = "users";
  static std::string old() { return "0:a::1:A:a@x"; }
  static fileContents companions() { return {{"users.backup", "older"}}; }

  // Such a line would make the whole users file unreadable (34), locking everybody out.
  static std::vector<spoiltRecord<kelBaxUserDataType>> unreadable() {
    // Lengths are one fault and separators the other: a colon would shift the fields after it, and
    // a newline would split the account into two lines, even at the end of the last field.
    return {{"nickname of 33", spoiltUser([](kelBaxUserDataType &r) { r.nickname.assign(33, 'n'); })},
            {"password of 257", spoiltUser([](kelBaxUserDataType &r) { r.password.assign(257, 'p'); })},
            {"name of 33", spoiltUser([](kelBaxUserDataType &r) { r.name.assign(33, 'N'); })},
            {"e-mail of 49", spoiltUser([](kelBaxUserDataType &r) { r.email.assign(49, 'e'); })},
            {"colon in name", spoiltUser([](kelBaxUserDataType &r) { r.name = "A:B"; })},
            {"newline in nickname", spoiltUser([](kelBaxUserDataType &r) { r.nickname = "a\nb"; })},
            {"newline ending e-mail", spoiltUser([](kelBaxUserDataType &r) { r.email = "a@b\n"; })}};
  }
  static std::vector<refusingWriter<kelBaxUserDataType>> writers() {
    return {
        {"with backup",
         [](const kelBaxUserDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
           // The valid account comes first, so a writer that checked records only while writing
           // them out would have begun before it met the bad one.
           return KelBaxWriteUsersFile({user(0, "a", "", 1), spoilt}, configuration_);
         }},
        {"without backup", [](const kelBaxUserDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
           return KelBaxWriteUsersFileWithoutBackup({user(0, "a", "", 1), spoilt}, configuration_);
         }}};
  }

  static constexpr rlim_t limit = 1024;
  // Forty accounts with a 106-character password each come to more than 4240 bytes, well over the
  // limit of 1024. Every record is valid, so the size is the only reason to fail.
  static std::vector<kelBaxUserDataType> large() {
    std::vector<kelBaxUserDataType> list;
    for (std::uint64_t id = 0; id < 40; ++id)
      list.push_back(user(id, "user" + std::to_string(id), sha512Encoding));
    return list;
  }
  static std::vector<oversizeWrite> oversize() {
    return {{"with backup", [](const kelBaxConfigurationOptionsType *c) { return KelBaxWriteUsersFile(large(), c); }},
            {"without backup",
             [](const kelBaxConfigurationOptionsType *c) { return KelBaxWriteUsersFileWithoutBackup(large(), c); }}};
  }
};

kelBaxInvitationDataType invitation(std::uint64_t id, std::uint64_t expiry) {
  return kelBaxInvitationDataType{id, sha512Encoding, expiry};
}

// The old file is 113 bytes long: 2 for the id and its colon, 106 for the password, 5 for the
// rest. It fits under the limit of 200, so what fails is the added invitation.
template <> struct dataFile<kelBaxInvitationDataType> {
  static constexpr const char *name = "invited.users";
  static std::string old() { return "1:" + sha512Encoding + ":100\n"; }
  static fileContents companions() { return {}; }

  // A temporary password that breaks the line, or is longer than the reader takes.
  static std::vector<spoiltRecord<kelBaxInvitationDataType>> unreadable() {
    return {{"password of 257", {2, std::string(257, 'p'), 200}},
            {"colon in password", {2, "a:b", 200}},
            {"newline in password", {2, "a\nb", 200}}};
  }
  static std::vector<refusingWriter<kelBaxInvitationDataType>> writers() {
    // Appending goes through the same check as rewriting the list, so it is tried with the same
    // spoilt records.
    return {{"append",
             [](const kelBaxInvitationDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
               return KelBaxAppendInvitation(spoilt, configuration_);
             }},
            {"with backup",
             [](const kelBaxInvitationDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
               return KelBaxWriteInvitationsFile({spoilt}, configuration_);
             }},
            {"without backup",
             [](const kelBaxInvitationDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
               return KelBaxWriteInvitationsFileWithoutBackup({invitation(1, 100), spoilt}, configuration_);
             }}};
  }

  static constexpr rlim_t limit = 200;
  static std::vector<oversizeWrite> oversize() {
    return {{"append", [](const kelBaxConfigurationOptionsType *configuration_) {
               kelBaxInvitationDataType big = invitation(2, 200);
               // A password of 256 characters must still pass the check, or the answer would be
               // kelBaxInvalidUserData instead of the write error. It is over the limit of 200 on
               // its own, whatever the old file adds.
               big.temporaryPassword = std::string(256, 'p');
               return KelBaxAppendInvitation(big, configuration_);
             }}};
  }
};

// Only the password is spoilt in this table, since the other members of a request are numbers and
// cannot hold a separator.
template <> struct dataFile<kelBaxRequestDataType> {
  static constexpr const char *name = "requesting.users";
  static std::string old() { return "1:0:5:" + md5Encoding + "\n"; }
  static fileContents companions() { return {}; }

  static std::vector<spoiltRecord<kelBaxRequestDataType>> unreadable() {
    return {{"password of 257", {6, 0, std::string(257, 'p'), 1}},
            {"colon in password", {6, 0, "a:b", 1}},
            {"newline in password", {6, 0, "a\nb", 1}}};
  }
  static std::vector<refusingWriter<kelBaxRequestDataType>> writers() {
    return {{"rewrite", [](const kelBaxRequestDataType &spoilt, const kelBaxConfigurationOptionsType *configuration_) {
               return KelBaxWriteRequestsFile({{5, 0, md5Encoding, 1}, spoilt}, configuration_);
             }}};
  }

  static constexpr rlim_t limit = 256;
  static std::vector<oversizeWrite> oversize() {
    return {{"rewrite", [](const kelBaxConfigurationOptionsType *configuration_) {
               // Twenty passwords of 32 characters make 640 bytes before any other field is
               // counted, against a limit of 256.
               const std::vector<kelBaxRequestDataType> many(20, kelBaxRequestDataType{5, 0, md5Encoding, 1700000000});
               return KelBaxWriteRequestsFile(many, configuration_);
             }}};
  }
};

// Takes names and contents from dataFile<Record>, so the two tests below hold no knowledge of a
// particular record type.
template <typename Record> class kelBaxDataFileWriterTest : public kelBaxDataDirectoryTest {
protected:
  void writeOldFiles(bool withCompanions) {
    writeFile(dataFile<Record>::name, dataFile<Record>::old());
    if (withCompanions)
      for (const auto &[name, content] : dataFile<Record>::companions())
        writeFile(name, content);
  }

  // The old file and the companions are as they were, and nothing else is there.
  void expectOldFiles(bool withCompanions, const std::string &step) {
    EXPECT_EQ(readFile(dataFile<Record>::name), dataFile<Record>::old()) << step;
    std::set<std::string> names{dataFile<Record>::name};
    if (withCompanions)
      for (const auto &[name, content] : dataFile<Record>::companions()) {
        EXPECT_EQ(readFile(name), content) << step;
        names.insert(name);
      }
    // Comparing the whole set of names catches a leftover temporary file, and also a backup that
    // was made although the write failed.
    EXPECT_EQ(entries(), names) << step;
  }
};

using dataFileRecords = ::testing::Types<kelBaxUserDataType, kelBaxInvitationDataType, kelBaxRequestDataType>;

// A new record type needs a place in the list above and a dataFile specialization; both tests then
// run for it.
TYPED_TEST_SUITE(kelBaxDataFileWriterTest, dataFileRecords);

// The old file is written once, since no attempt may change it; if one did, the later steps would
// fail too. For accounts that is 7 faults by 2 writers, 14 attempts. No companion is written, so a
// backup made before the refusal would show up as an extra entry.
TYPED_TEST(kelBaxDataFileWriterTest, RecordThatWouldNotReadBackIsRefusedBeforeAnythingIsWritten) {
  using file = dataFile<TypeParam>;
  this->writeOldFiles(false);
  for (const auto &spoilt : file::unreadable())
    for (const auto &writer : file::writers()) {
      const std::string step = std::string(spoilt.fault) + ", " + writer.name;
      EXPECT_EQ(writer.write(spoilt.record, &this->configuration_), kelBaxInvalidUserData) << step;
      this->expectOldFiles(false, step);
    }
}

// The old files are written by the test process, outside the limit, and only the write under test
// runs in the limited child. Its error comes back as the child's exit code, and the parent then
// looks at the directory both share.
TYPED_TEST(kelBaxDataFileWriterTest, FailedWriteLeavesTheOldFilesAndNoTemporaryFile) {
  using file = dataFile<TypeParam>;
  this->writeOldFiles(true);
  kelBaxTestChildOptions limited;
  limited.fileSizeLimit = file::limit;
  for (const auto &write : file::oversize()) {
    const int code =
        KelBaxTestRunInChild([&] { return static_cast<int>(write.write(&this->configuration_)); }, limited).code();
    EXPECT_EQ(code, kelBaxCouldNotCreateTemporaryFile) << write.name;
    this->expectOldFiles(true, write.name);
  }
}

} // namespace
