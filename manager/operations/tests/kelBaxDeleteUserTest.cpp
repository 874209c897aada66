// Deleting an account where the files hold what no command of the program leaves behind: a request
// whose requester's line is gone, an account of profile 0, a damaged data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxDeleteUser.h"
#include "kelBaxOperationsFixture.h"
#include "kelBaxOperationsTestSupport.h"

using namespace kelBaxOperationsTest;

namespace {

class kelBaxDeleteUserTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // Encodings are never checked here: nobody logs in.
    writeFile("users", joinLines({userLine(0, "root.admin", "x", 1, "Root Admin", "root@x.org"),
                                  userLine(1, "zero.profile", "x", 0, "Zero Profile Account", "zero@x.org"),
                                  userLine(2, "bruno.costa", "x", 3, "Bruno Alves Costa", "bruno@x.org"),
                                  userLine(3, "carla.dias", "x", 3, "Carla Lima Dias", "carla@x.org")}));
    writeFile("requesting.users", "");
  }

  std::vector<std::string> recipients(const KelBaxTestSmtpCatcher &catcher) const {
    std::vector<std::string> found;
    for (const KelBaxCaughtMail &mail : catcher.messages())
      for (const std::string &address : mail.rcptTos)
        found.push_back(address);
    return found;
  }
};

TEST_F(kelBaxDeleteUserTest, ARequestWhoseRequesterIsGoneGoesWithoutAMail) {
  const KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  // Id 9 has no line: the request names Bruno as friend all the same; Carla's stays.
  writeFile("requesting.users", "1800000000:2:9:x\n1800000000:3:9:x\n");
  ASSERT_EQ(KelBaxDeleteUser(&configuration, "root.admin", "bruno.costa"), kelBaxOk);
  EXPECT_EQ(readFile("requesting.users"), "1800000000:3:9:x\n");
  EXPECT_EQ(recipients(catcher), std::vector<std::string>{"bruno@x.org"});
}

TEST_F(kelBaxDeleteUserTest, NoProfileNumberReachesTheAdministrator) {
  // Profile 0 is smaller than the administrator's own 1: the rights rule alone would let it through.
  const std::string users = readFile("users");
  EXPECT_EQ(KelBaxDeleteUser(&configuration, "zero.profile", "root.admin"), kelBaxPermissionDenied);
  EXPECT_EQ(readFile("users"), users);
  EXPECT_FALSE(exists("users.backup"));
}

TEST_F(kelBaxDeleteUserTest, ADamagedFileStopsTheDeletionBeforeAnythingIsWritten) {
  const KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  const std::string users = readFile("users");
  writeFile("locked.users", "2:not-a-time:0\n");
  EXPECT_EQ(KelBaxDeleteUser(&configuration, "root.admin", "bruno.costa"), kelBaxUserFileCorrupted);
  EXPECT_EQ(readFile("users"), users);
  EXPECT_FALSE(exists("users.backup"));
  EXPECT_TRUE(catcher.messages().empty());
}

} // namespace
