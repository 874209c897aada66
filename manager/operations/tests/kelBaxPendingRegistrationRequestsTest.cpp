/*
 * Checks the two lookups that turn the requests file into lists of accounts: one covers every
 * requester, the other only those who asked a friend given by nickname. Each test starts from a
 * fresh pair of users and requests files, and the failure tests then empty, remove or damage them.
 * A request carries only ids, so the accounts in a list come from matching those ids with the
 * users file. The caller's vector is replaced on success and keeps its size on failure, which is
 * why many tests pass one that already holds records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelBaxGetPendingRegistrationRequests.h"
#include "kelBaxGetPendingRegistrationRequestsPerUser.h"
#include "kelBaxRegistrationTestSupport.h"

using namespace kelBaxOperationsTest;

namespace {

// Friends carla (1) and rui (3). Requests in file order: ana (6) asks carla, joao (2) asks rui,
// bia (5) asks carla, joao again asks carla, and id 9, which has no account, asks carla.
class kelBaxPendingRegistrationRequestsTest : public kelBaxOperationsFixture {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    // Ids ascend through the file, so users-file order and ascending id order give the same lists
    // here.
    writeFile("users", joinLines({userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "a@x.org"),
                                  userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "c@x.org"),
                                  userLine(2, "joao.silva", kelBaxTestEncodingA, 4, "Joao Pedro Silva", "j@x.org"),
                                  userLine(3, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", "r@x.org"),
                                  userLine(5, "bia.rocha", "", 4, "Bia Maria Rocha", "b@x.org"),
                                  userLine(6, "ana.lima", kelBaxTestEncodingB, 4, "Ana Paula Lima", "n@x.org"),
                                  userLine(7, "eva.melo", kelBaxTestEncodingA, 4, "Eva Maria Melo", "e@x.org")}));
    // The second number is the friend's id and the third the requester's: 10, 1, 6 is ana asking
    // carla. The password in bia's request differs from the empty one in her account, which lets a
    // test tell the two sources apart.
    writeFile("requesting.users", kelBaxTestRequestLine(10, 1, 6, kelBaxTestEncodingB) +
                                      kelBaxTestRequestLine(11, 3, 2, kelBaxTestEncodingA) +
                                      kelBaxTestRequestLine(12, 1, 5, "$1$ab$c") +
                                      kelBaxTestRequestLine(13, 1, 2, kelBaxTestEncodingA) +
                                      kelBaxTestRequestLine(14, 1, 9, kelBaxTestEncodingA));
  }

  // Keeps order and repetitions, so one comparison of the result catches a wrong order, a missing
  // account and a duplicate.
  static std::vector<std::string> nicknames(const std::vector<kelBaxUserDataType> &list) {
    std::vector<std::string> result;
    for (const kelBaxUserDataType &account : list)
      result.push_back(account.nickname);
    return result;
  }
};

// Users-file order, each requester once, whatever the order and repetitions in the requests file.
TEST_F(kelBaxPendingRegistrationRequestsTest, OneFriendGetsItsRequestersInUsersFileOrder) {
  std::vector<kelBaxUserDataType> result;
  ASSERT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "carla.souza", result), kelBaxOk);
  // Carla's requests name 6, 5, 2 and 9 in that order; the list comes out as 2, 5, 6, and id 9 is
  // dropped without an error because no account matches it.
  EXPECT_EQ(nicknames(result), (std::vector<std::string>{"joao.silva", "bia.rocha", "ana.lima"}));
  // The vector still holds carla's three requesters, so this also shows that a call replaces the
  // list and does not append to it.
  ASSERT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "rui.costa", result), kelBaxOk);
  EXPECT_EQ(nicknames(result), std::vector<std::string>{"joao.silva"});
}

TEST_F(kelBaxPendingRegistrationRequestsTest, AllRequestersOnceInAscendingIdOrder) {
  std::vector<kelBaxUserDataType> result;
  ASSERT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxOk);
  // Joao asked both rui and carla but appears once. The list equals carla's because each requester
  // with an account has asked her.
  EXPECT_EQ(nicknames(result), (std::vector<std::string>{"joao.silva", "bia.rocha", "ana.lima"}));
}

TEST_F(kelBaxPendingRegistrationRequestsTest, TheRecordsAreCompleteCopies) {
  std::vector<kelBaxUserDataType> result;
  ASSERT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxOk);
  // An assertion, since the indexes below would run past the end of a shorter list.
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[1].userId, 5u);
  EXPECT_EQ(result[1].nickname, "bia.rocha");
  // Empty as in the users file, although bia's request holds "$1$ab$c": the record is the
  // account's, not the request's.
  EXPECT_EQ(result[1].password, "");
  EXPECT_EQ(result[1].profile, 4u);
  EXPECT_EQ(result[1].name, "Bia Maria Rocha");
  EXPECT_EQ(result[1].email, "b@x.org");
  EXPECT_EQ(result[2].password, kelBaxTestEncodingB);
}

// A friend who has nothing to decide, while others do, gets an empty list; a friend is never in
// their own list unless they are a requester themselves.
TEST_F(kelBaxPendingRegistrationRequestsTest, AFriendWithoutRequestsGetsAnEmptyList) {
  // Two records are put in first, so an empty result proves that the call cleared them.
  std::vector<kelBaxUserDataType> result(2);
  ASSERT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "eva.melo", result), kelBaxOk);
  EXPECT_TRUE(result.empty());
}

TEST_F(kelBaxPendingRegistrationRequestsTest, TheFriendIsLookedUpByExactNickname) {
  std::vector<kelBaxUserDataType> result(1);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "Carla.Souza", result), kelBaxUserNotFound);
  // Carla's e-mail address is not accepted in place of her nickname.
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "c@x.org", result), kelBaxUserNotFound);
  EXPECT_EQ(result.size(), 1u);
}

// 54 means the requests file holds no request at all, and is found before the users file is read.
TEST_F(kelBaxPendingRegistrationRequestsTest, NoRequestAtAllGivesNoPendingRequests) {
  // With the users file gone too, reading it first would give kelBaxCouldNotOpenFile instead of
  // the expected code.
  std::filesystem::remove(path("users"));
  std::filesystem::remove(path("requesting.users"));
  std::vector<kelBaxUserDataType> result(1);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxNoPendingRequests);
  EXPECT_EQ(readFile("requesting.users"), "");
  // The lookup has created the missing requests file, empty and accessible to its owner only. The
  // next call therefore meets an existing empty file and must answer the same.
  EXPECT_EQ(modeOf("requesting.users"), 0600);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "carla.souza", result),
            kelBaxNoPendingRequests);
  EXPECT_EQ(result.size(), 1u);
}

TEST_F(kelBaxPendingRegistrationRequestsTest, ReadFailuresAreReportedWithoutAList) {
  std::vector<kelBaxUserDataType> result(1);
  // An empty users file and a missing one have different codes; the requests are still in place,
  // so both calls get as far as the users file.
  writeFile("users", "");
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxSystemNotConfigured);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "carla.souza", result),
            kelBaxSystemNotConfigured);
  std::filesystem::remove(path("users"));
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxCouldNotOpenFile);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "carla.souza", result), kelBaxCouldNotOpenFile);
  // The users file is still missing, so getting the corruption code shows that the requests file
  // is parsed before the users file is opened.
  writeFile("requesting.users", "1:2:3\n");
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(&configuration, result), kelBaxUserFileCorrupted);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, "carla.souza", result),
            kelBaxUserFileCorrupted);
  EXPECT_EQ(result.size(), 1u);
  // The damaged requests file is still there, so these three results also show that null arguments
  // are refused before it is read.
  EXPECT_EQ(KelBaxGetPendingRegistrationRequests(nullptr, result), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(nullptr, "carla.souza", result), kelBaxNullPointer);
  EXPECT_EQ(KelBaxGetPendingRegistrationRequestsPerUser(&configuration, nullptr, result), kelBaxNullPointer);
}

} // namespace
