// The store's lock around the registration operations: they wait for it, read only once they hold
// it, release it before mailing, and concurrent processes lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "kelBaxAddUser.h"
#include "kelBaxApproveRegistrationRequest.h"
#include "kelBaxDisapproveRegistrationRequest.h"
#include "kelBaxInvitations.h"
#include "kelBaxRegistrationTestSupport.h"
#include "kelBaxRequestRegistration.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreLock.h"
#include "kelBaxTestScriptedRelay.h"

using namespace kelBaxOperationsTest;

namespace {

const std::string adminLine =
    userLine(0, "admin.user", kelBaxTestEncodingA, 1, "Admin Istrator User", "admin@example.org");
const std::string friendLine =
    userLine(1, "carla.souza", kelBaxTestEncodingB, 2, "Carla Maria Souza", "carla@friends.example");
const std::string requesterLine =
    userLine(2, "joao.silva", kelBaxTestEncodingA, 4, "Joao Pedro Silva", "joao@newcomers.example");
const std::string requesterRequest = kelBaxTestRequestLine(1700000000, 1, 2, kelBaxTestEncodingA);

enum operationType { requestOperation, approveOperation, disapproveOperation };

int runOperation(operationType operation, const kelBaxConfigurationOptionsType &configuration) {
  if (operation == approveOperation)
    return KelBaxApproveRegistrationRequest(&configuration, "carla.souza", "joao.silva");
  if (operation == disapproveOperation)
    return KelBaxDisapproveRegistrationRequest(&configuration, "carla.souza", "joao.silva");
  kelBaxUserDataType newcomer =
      kelBaxTestNewcomer("bia.rocha", "Bia Maria Rocha", "bia@newcomers.example", kelBaxTestEncodingB);
  return KelBaxRequestRegistration(&configuration, "carla@friends.example", &newcomer);
}

std::string operationName(const ::testing::TestParamInfo<operationType> &named) {
  return named.param == requestOperation ? "Request" : named.param == approveOperation ? "Approve" : "Disapprove";
}

class kelBaxRegistrationLockingTest : public kelBaxOperationsFixture,
                                      public ::testing::WithParamInterface<operationType> {
protected:
  void SetUp() override {
    kelBaxOperationsFixture::SetUp();
    writeFile("users", joinLines({adminLine, friendLine, requesterLine}));
    writeFile("requesting.users", requesterRequest);
  }
};

// A relay that accepts the connection and says nothing: while the operation waits for its greeting,
// the test looks at the lock and the files, then hangs up.
class silentRelay {
public:
  silentRelay() = default;
  silentRelay(const silentRelay &) = delete;
  silentRelay &operator=(const silentRelay &) = delete;
  ~silentRelay() { hangUp(); }

  int port() const { return relay_.port(); }

  // True once a client has connected, within the bound.
  bool awaitConnection() { return connected_.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }

  void hangUp() {
    if (!hungUp_) {
      hungUp_ = true;
      hangUp_.set_value();
    }
  }

private:
  std::promise<void> connection_;
  std::future<void> connected_ = connection_.get_future();
  std::promise<void> hangUp_;
  bool hungUp_ = false;
  ScriptedRelay relay_{{relayRun([this] {
                          connection_.set_value();
                          hangUp_.get_future().wait();
                        }),
                        relayClose()}};
};

// Every file is written and the lock is free by the time the mail goes out; the relay hanging up
// then gives 36.
TEST_P(kelBaxRegistrationLockingTest, MailsOnlyAfterWritingEverythingAndReleasingTheLock) {
  silentRelay relay;
  setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
  setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);
  const operationType operation = GetParam();
  kelBaxTestChild child([&] { return runOperation(operation, configuration); });
  ASSERT_GT(child.pid(), 0);

  const bool connected = relay.awaitConnection();
  const bool lockFree = lockIsFree(path("kelBaxDataFiles.lock"));
  const std::string users = readFile("users");
  const std::string requests = readFile("requesting.users");
  relay.hangUp();
  const kelBaxTestChildResult run = child.wait();

  ASSERT_TRUE(connected);
  EXPECT_TRUE(exists("kelBaxDataFiles.lock"));
  EXPECT_TRUE(lockFree);
  if (operation == requestOperation) {
    EXPECT_NE(users.find(":bia.rocha:"), std::string::npos);
    EXPECT_EQ(requests.substr(0, requesterRequest.size()), requesterRequest);
    EXPECT_GT(requests.size(), requesterRequest.size());
  } else {
    EXPECT_EQ(requests, "");
    EXPECT_EQ(users.find(":joao.silva:") == std::string::npos, operation == disapproveOperation);
  }
  EXPECT_EQ(run.exitCode(), kelBaxCouldNotSendEmail);
}

// While another run holds the lock, the operation neither finishes nor reads: a change made under
// the lock in the meantime (one more account, one more request) is seen and kept.
TEST_P(kelBaxRegistrationLockingTest, WaitsForTheLockAndReadsOnlyOnceItHoldsIt) {
  startMailCatcher();
  kelBaxStoreLock held;
  ASSERT_EQ(held.acquire(&configuration), kelBaxOk);
  const operationType operation = GetParam();
  kelBaxTestChild child([&] { return runOperation(operation, configuration); });
  ASSERT_GT(child.pid(), 0);

  // Once the run is queued for the lock it has done everything it does before taking it.
  const bool blocked = waitUntilBlockedOnLock(child.pid());
  const bool endedEarly = child.hasEnded();
  const std::string extraUser =
      userLine(3, "rui.costa", kelBaxTestEncodingB, 3, "Rui Alves Costa", "rui@friends.example");
  const std::string extraRequest = kelBaxTestRequestLine(1700000001, 1, 3, kelBaxTestEncodingB);
  writeFile("users", joinLines({adminLine, friendLine, requesterLine, extraUser}));
  writeFile("requesting.users", requesterRequest + extraRequest);
  held.release();
  const kelBaxTestChildResult run = child.wait();

  EXPECT_TRUE(blocked) << "the operation never waited for the lock";
  ASSERT_FALSE(endedEarly) << "the operation ran while the lock was held";
  EXPECT_EQ(run.exitCode(), kelBaxOk);
  const std::string users = readFile("users");
  const std::string requests = readFile("requesting.users");
  EXPECT_NE(users.find(extraUser), std::string::npos);
  EXPECT_NE(requests.find(extraRequest), std::string::npos);
  if (operation == requestOperation) {
    // The account added meanwhile moved the newcomer on to id 4.
    EXPECT_NE(users.find("\n4:bia.rocha:"), std::string::npos);
    EXPECT_NE(requests.find(":1:4:" + kelBaxTestEncodingB + "\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, kelBaxRegistrationLockingTest,
                         ::testing::Values(requestOperation, approveOperation, disapproveOperation), operationName);

// Children that wait at a common start line, so that their runs overlap as much as possible.
class startingLine {
public:
  startingLine() {
    if (pipe2(ends_, O_CLOEXEC) != 0)
      throw std::runtime_error("startingLine: pipe failed");
  }
  startingLine(const startingLine &) = delete;
  startingLine &operator=(const startingLine &) = delete;
  ~startingLine() { go(); }

  // In the child: blocks until go().
  void wait() {
    close(ends_[1]);
    char byte = 0;
    while (read(ends_[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void go() {
    if (ends_[1] >= 0)
      close(ends_[1]);
    ends_[1] = -1;
  }

private:
  int ends_[2]{-1, -1};
};

std::vector<int> runTogether(const std::vector<std::function<int()>> &works) {
  startingLine line;
  std::deque<kelBaxTestChild> children;
  for (const auto &work : works)
    children.emplace_back([&] {
      line.wait();
      return work();
    });
  line.go();
  std::vector<int> codes;
  for (kelBaxTestChild &child : children)
    codes.push_back(child.wait().exitCode());
  return codes;
}

// Letters only, as nicknames and names are: a, b, ..., z, ba, bb, ...
std::string letters(std::size_t number) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('a' + number % 26));
    number /= 26;
  } while (number != 0);
  return text;
}

class kelBaxRegistrationConcurrencyTest : public kelBaxOperationsFixture {};

// 60 processes at once: additions, invitations and registration requests. Every one lands: the
// users file holds every account once, with unique ids in ascending order; every request names its
// newcomer's id; every invitation names its account's id; every mail arrives.
TEST_F(kelBaxRegistrationConcurrencyTest, SixtyParallelProcessesLoseNothing) {
  writeFile("users", adminLine);
  KelBaxTestSmtpCatcher &catcher = startMailCatcher();
  constexpr std::size_t runs = 60;
  std::vector<std::function<int()>> works;
  std::vector<std::string> nicknames;
  for (std::size_t index = 0; index < runs; ++index) {
    const std::string tag = letters(index + 26);
    const std::string nickname = "user." + tag;
    nicknames.push_back(nickname);
    kelBaxUserDataType record = kelBaxTestNewcomer(nickname, "User Number " + tag, tag + "@parallel.example",
                                                   index % 3 == 1 ? std::string() : kelBaxTestEncodingB);
    record.profile = index % 3 == 2 ? 4 : 3;
    works.emplace_back([this, index, record]() mutable {
      if (index % 3 == 2)
        return static_cast<int>(KelBaxRequestRegistration(&configuration, "admin@example.org", &record));
      return static_cast<int>(KelBaxAddUser(&configuration, &record));
    });
  }

  const std::vector<int> codes = runTogether(works);
  for (std::size_t index = 0; index < runs; ++index)
    EXPECT_EQ(codes[index], kelBaxOk) << nicknames[index];

  std::vector<kelBaxUserDataType> users;
  ASSERT_EQ(KelBaxGetUsers(&users, &configuration), kelBaxOk);
  ASSERT_EQ(users.size(), runs + 1);
  std::set<std::uint64_t> ids;
  std::set<std::string> stored;
  for (std::size_t index = 0; index < users.size(); ++index) {
    ids.insert(users[index].userId);
    stored.insert(users[index].nickname);
    if (index > 0) {
      EXPECT_LT(users[index - 1].userId, users[index].userId);
    }
  }
  EXPECT_EQ(ids.size(), runs + 1);
  EXPECT_EQ(*ids.rbegin(), runs);
  EXPECT_EQ(stored.size(), runs + 1);
  for (const std::string &nickname : nicknames)
    EXPECT_EQ(stored.count(nickname), 1u) << nickname;

  auto idOf = [&](const std::string &nickname) {
    for (const kelBaxUserDataType &account : users)
      if (account.nickname == nickname)
        return account.userId;
    return std::uint64_t{~0ULL};
  };
  std::vector<kelBaxRequestDataType> requests;
  ASSERT_EQ(KelBaxGetRequestList(&requests, &configuration), kelBaxOk);
  std::set<std::uint64_t> requested;
  for (const kelBaxRequestDataType &request : requests) {
    EXPECT_EQ(request.friendId, 0u);
    requested.insert(request.userId);
  }
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration), kelBaxOk);
  std::set<std::uint64_t> invited;
  for (const kelBaxInvitationDataType &invitation : invitations)
    invited.insert(invitation.userId);
  std::set<std::uint64_t> expectedRequested;
  std::set<std::uint64_t> expectedInvited;
  for (std::size_t index = 0; index < runs; ++index) {
    if (index % 3 == 2)
      expectedRequested.insert(idOf(nicknames[index]));
    if (index % 3 == 1)
      expectedInvited.insert(idOf(nicknames[index]));
  }
  EXPECT_EQ(requests.size(), runs / 3);
  EXPECT_EQ(requested, expectedRequested);
  EXPECT_EQ(invitations.size(), runs / 3);
  EXPECT_EQ(invited, expectedInvited);
  EXPECT_EQ(catcher.messages().size(), 2 * runs / 3);
}

// Under the lock a nickname is checked against the accounts as they are: of 20 simultaneous
// requests for one nickname, exactly one is stored and the others get 49.
TEST_F(kelBaxRegistrationConcurrencyTest, OnlyOneOfSimultaneousRequestsForOneNicknameLands) {
  writeFile("users", joinLines({adminLine, friendLine}));
  startMailCatcher();
  std::vector<std::function<int()>> works;
  for (std::size_t index = 0; index < 20; ++index) {
    const std::string tag = letters(index + 26);
    kelBaxUserDataType newcomer =
        kelBaxTestNewcomer("same.nickname", "Same Nick " + tag, tag + "@same.example", kelBaxTestEncodingA);
    works.emplace_back([this, newcomer]() mutable {
      return static_cast<int>(KelBaxRequestRegistration(&configuration, "carla@friends.example", &newcomer));
    });
  }
  const std::vector<int> codes = runTogether(works);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(kelBaxOk)), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(kelBaxNicknameAlreadyExists)), 19);

  std::vector<kelBaxUserDataType> users;
  ASSERT_EQ(KelBaxGetUsers(&users, &configuration), kelBaxOk);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[2].nickname, "same.nickname");
  std::vector<kelBaxRequestDataType> requests;
  ASSERT_EQ(KelBaxGetRequestList(&requests, &configuration), kelBaxOk);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userId, 2u);
}

} // namespace
