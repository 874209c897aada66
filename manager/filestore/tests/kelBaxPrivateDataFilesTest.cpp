/*
 * Checks which owners and modes the store accepts for its data directory and the files in it. The
 * fixture first makes a full set of private files, then a parameterised case changes the mode of a
 * single target and runs the check. The check must return the expected code and hand back the
 * offending path, or an empty string when nothing is wrong. The plain tests at the end reuse that
 * fixture for what a mode table cannot show: absent files, a leftover journal and a foreign owner.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxEmailChanges.h"
#include "kelBaxPrivateDataFiles.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreTestSupport.h"
#include "kelBaxStoreTransaction.h"

namespace {

// An empty name stands for the data directory itself.
struct kelBaxPrivacyCase {
  // Also becomes the test's name through the generator lambda below, so it has to be unique and
  // made of letters, digits and underscores.
  const char *label;
  std::string name;
  mode_t mode;
  kelBaxErrorType expected;
};

// Has to stay in the namespace of the type, where gtest finds it by argument-dependent lookup;
// otherwise a failure would print the raw bytes of the case.
void PrintTo(const kelBaxPrivacyCase &given, std::ostream *out) { KelBaxPrintCaseText(given.label, out); }

class kelBaxPrivateDataFilesTest : public kelBaxDataDirectoryTest,
                                   public ::testing::WithParamInterface<kelBaxPrivacyCase> {
protected:
  void SetUp() override {
    kelBaxDataDirectoryTest::SetUp();
    configuration_.lockedUsersDataFilename = "locked.users";
    // Modes are set outright here and below, because those given at creation depend on the umask.
    // A case then differs from a sound store in one mode alone.
    ASSERT_EQ(chmod(directory().c_str(), 0700), 0);
    for (const char *name : {"users", "users.backup", "invited.users", "requesting.users", "locked.users",
                             kelBaxEmailChangesDataFilename, kelBaxStoreLockFileName}) {
      writeFile(name, "");
      ASSERT_EQ(chmod(path(name).c_str(), 0600), 0);
    }
  }
};

TEST_P(kelBaxPrivateDataFilesTest, RefusesWhatOthersCanWrite) {
  const kelBaxPrivacyCase &given = GetParam();
  const std::string target = given.name.empty() ? directory().string() : path(given.name);
  ASSERT_EQ(chmod(target.c_str(), given.mode), 0);
  // The old text proves that a successful check clears the string.
  std::string offending = "stale";
  EXPECT_EQ(KelBaxCheckPrivateDataFiles(configuration_, offending), given.expected);
  if (given.expected == kelBaxOk)
    EXPECT_EQ(offending, "");
  else
    EXPECT_EQ(offending, given.name.empty() ? configuration_.dataDirectory : target);
}

// The deciding bits are write for group (020) and for others (002). So 0644 and 0755 pass, while
// 0620 has the first bit and 0703 the second, since 3 is write plus search.
INSTANTIATE_TEST_SUITE_P(
    Modes, kelBaxPrivateDataFilesTest,
    ::testing::Values(kelBaxPrivacyCase{"AllPrivate", "users", 0600, kelBaxOk},
                      kelBaxPrivacyCase{"ReadableByOthersIsNoThreat", "users", 0644, kelBaxOk},
                      kelBaxPrivacyCase{"DirectorySearchableByOthers", "", 0755, kelBaxOk},
                      kelBaxPrivacyCase{"DirectoryWritableByGroup", "", 0770, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"DirectoryWritableByOthers", "", 0703, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"UsersWritableByGroup", "users", 0620, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"UsersWritableByOthers", "users", 0602, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"BackupWritableByGroup", "users.backup", 0660, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"InvitationsWritableByOthers", "invited.users", 0666, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"RequestsWritableByGroup", "requesting.users", 0620, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"LockedUsersWritableByOthers", "locked.users", 0606, kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"LockFileWritableByGroup", kelBaxStoreLockFileName, 0620,
                                        kelBaxInsecureDataFiles},
                      kelBaxPrivacyCase{"EmailChangesWritableByGroup", kelBaxEmailChangesDataFilename, 0660,
                                        kelBaxInsecureDataFiles}),
    [](const ::testing::TestParamInfo<kelBaxPrivacyCase> &named) { return std::string(named.param.label); });

using kelBaxPrivateDataOwnerTest = kelBaxPrivateDataFilesTest;

// No parameter is set for tests run through this alias, so they must not call GetParam().
TEST_F(kelBaxPrivateDataOwnerTest, MissingFilesAndDirectoryAreLeftToTheReaders) {
  for (const char *name : {"users", "users.backup", "invited.users", "requesting.users"})
    ASSERT_EQ(unlink(path(name).c_str()), 0);
  std::string offending;
  EXPECT_EQ(KelBaxCheckPrivateDataFiles(configuration_, offending), kelBaxOk);
  configuration_.dataDirectory = path("missing") + "/";
  EXPECT_EQ(KelBaxCheckPrivateDataFiles(configuration_, offending), kelBaxOk);
}

// A journal left by a killed run is carried out by the next one: only its owner may have written it.
TEST_F(kelBaxPrivateDataOwnerTest, RefusesAJournalOthersCanWrite) {
  writeFile(kelBaxStoreJournalFileName, "");
  ASSERT_EQ(chmod(path(kelBaxStoreJournalFileName).c_str(), 0620), 0);
  std::string offending;
  EXPECT_EQ(KelBaxCheckPrivateDataFiles(configuration_, offending), kelBaxInsecureDataFiles);
  EXPECT_EQ(offending, path(kelBaxStoreJournalFileName));
}

// The mode stays 0600 from SetUp, so the owner is the only possible reason for the refusal.
TEST_F(kelBaxPrivateDataOwnerTest, RefusesAFileOfAnotherOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another owner";
  // A file of another user is his to rewrite, whatever its mode says.
  ASSERT_EQ(chown(path("invited.users").c_str(), 65534, 65534), 0);
  std::string offending;
  EXPECT_EQ(KelBaxCheckPrivateDataFiles(configuration_, offending), kelBaxInsecureDataFiles);
  EXPECT_EQ(offending, path("invited.users"));
}

} // namespace
