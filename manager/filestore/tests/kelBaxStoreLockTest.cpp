#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxRequests.h"
#include "kelBaxStoreLock.h"
#include "kelBaxStoreReadLock.h"
#include "kelBaxStoreTransaction.h"
#include "kelBaxStoreTestSupport.h"

namespace {

using kelBaxStoreLockTest = kelBaxDataDirectoryTest;

TEST_F(kelBaxStoreLockTest, LockFileIsPrivate) {
  kelBaxStoreLock lock;
  {
    const kelBaxScopedUmask mask(0377);
    ASSERT_EQ(lock.acquire(&configuration_), kelBaxOk);
  }
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(modeOf(kelBaxStoreLockFileName), 0600);
  EXPECT_EQ(lock.acquire(&configuration_), kelBaxOk) << "acquiring again is harmless";
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(exists(kelBaxStoreLockFileName)) << "the lock file stays for the next run";
}

TEST_F(kelBaxStoreLockTest, Failures) {
  kelBaxStoreLock lock;
  EXPECT_EQ(lock.acquire(nullptr), kelBaxNullPointer);
  configuration_.dataDirectory = path("missing") + "/";
  EXPECT_EQ(lock.acquire(&configuration_), kelBaxCouldNotOpenFile);
  configuration_.dataDirectory = "bad~dir/";
  EXPECT_EQ(lock.acquire(&configuration_), kelBaxInvalidFilePath);
  EXPECT_FALSE(lock.held());
}

TEST_F(kelBaxStoreLockTest, SecondHolderWaitsForTheFirst) {
  int signal[2];
  ASSERT_EQ(pipe(signal), 0);
  kelBaxStoreLock lock;
  ASSERT_EQ(lock.acquire(&configuration_), kelBaxOk);
  kelBaxTestChild child([&] {
    close(signal[0]);
    // The inherited descriptor shares the parent's lock; a run of its own opens the file anew.
    kelBaxStoreLock other;
    const char result = other.acquire(&configuration_) == kelBaxOk ? 'y' : 'n';
    return write(signal[1], &result, 1) == 1 ? 0 : 1;
  });
  ASSERT_GE(child.pid(), 0);
  close(signal[1]);
  pollfd waiting{signal[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 300), 0) << "the child got the lock while it was held";
  lock.release();
  char result = 0;
  EXPECT_EQ(read(signal[0], &result, 1), 1);
  EXPECT_EQ(result, 'y');
  close(signal[0]);
  const kelBaxTestChildResult run = child.wait();
  ASSERT_GE(run.status, 0);
  EXPECT_TRUE(run.exited() && run.exitCode() == 0);
}

// Whether another open file description could take the lock exclusively right now.
bool lockIsFreeFor(const std::string &fileName) {
  const int descriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  close(descriptor);
  return free;
}

TEST_F(kelBaxStoreLockTest, ReaderOfAStoreMadeByHandMakesThePrivateLockFileAndHoldsIt) {
  writeFile("users", "");
  ASSERT_FALSE(exists(kelBaxStoreLockFileName));
  {
    const kelBaxScopedUmask mask(0);
    const kelBaxStoreReadLock reader(&configuration_);
    ASSERT_EQ(reader.code(), kelBaxOk);
    ASSERT_TRUE(exists(kelBaxStoreLockFileName));
    EXPECT_EQ(modeOf(kelBaxStoreLockFileName), 0600);
    EXPECT_FALSE(lockIsFreeFor(path(kelBaxStoreLockFileName))) << "a commit could straddle the read";
  }
  EXPECT_TRUE(lockIsFreeFor(path(kelBaxStoreLockFileName)));
}

// A data directory its owner may not write (0500): no change can be committed there, so a reader
// goes on without a lock file, and takes the shared lock on one that is there. Root may write any
// directory, so a child of root's run becomes an ordinary user who owns the scratch directory.
TEST_F(kelBaxStoreLockTest, ReaderOfADirectoryItMayNotWriteLocksWhereItCan) {
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  writeFile("users", "");
  ASSERT_EQ(chown(directory().c_str(), user, group), 0);
  ASSERT_EQ(chown(path("users").c_str(), user, group), 0);
  for (const bool lockFileThere : {false, true}) {
    SCOPED_TRACE(lockFileThere);
    if (lockFileThere) {
      writeFile(kelBaxStoreLockFileName, "");
      ASSERT_EQ(chmod(path(kelBaxStoreLockFileName).c_str(), 0600), 0);
      ASSERT_EQ(chown(path(kelBaxStoreLockFileName).c_str(), user, group), 0);
    }
    ASSERT_EQ(chmod(directory().c_str(), 0500), 0);
    kelBaxTestChild child([&](std::string &report) {
      if (geteuid() == 0 && (setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0))
        return 2;
      const kelBaxStoreReadLock reader(&configuration_);
      if (reader.code() != kelBaxOk) {
        report = "reader code " + std::to_string(reader.code());
        return 3;
      }
      if (exists(kelBaxStoreLockFileName) != lockFileThere) {
        report = "the lock file appeared or went";
        return 4;
      }
      // Held where there is a file to hold.
      if (lockFileThere && lockIsFreeFor(path(kelBaxStoreLockFileName))) {
        report = "the lock was not held";
        return 5;
      }
      return 0;
    });
    ASSERT_GE(child.pid(), 0);
    const kelBaxTestChildResult run = child.wait();
    ASSERT_EQ(chmod(directory().c_str(), 0700), 0);
    EXPECT_TRUE(run.exited() && run.exitCode() == 0) << run.report;
  }
}

bool jobControlBlocked() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGTSTP) == 1 && sigismember(&mask, SIGTTIN) == 1 && sigismember(&mask, SIGTTOU) == 1;
}

TEST_F(kelBaxStoreLockTest, JobControlWaitsWhileALockIsHeldAndNoLonger) {
  ASSERT_FALSE(jobControlBlocked());
  for (const kelBaxStoreLockModeType mode : {kelBaxExclusiveLock, kelBaxSharedLock}) {
    SCOPED_TRACE(mode);
    kelBaxStoreLock lock;
    ASSERT_EQ(lock.acquire(&configuration_, mode), kelBaxOk);
    EXPECT_TRUE(jobControlBlocked());
    {
      // A reader inside the same run (it takes a second shared lock, or nothing inside a change)
      // ends before the first lock.
      const kelBaxStoreReadLock reader(&configuration_);
      EXPECT_EQ(reader.code(), kelBaxOk);
    }
    EXPECT_TRUE(jobControlBlocked()) << "an inner release let the outer lock be stopped";
    lock.release();
    EXPECT_FALSE(jobControlBlocked());
  }
  // A lock that could not be had gives the signals back at once.
  configuration_.dataDirectory = path("missing") + "/";
  kelBaxStoreLock refused;
  ASSERT_NE(refused.acquire(&configuration_), kelBaxOk);
  EXPECT_FALSE(jobControlBlocked());
}

bool blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST_F(kelBaxStoreLockTest, ReleasingTheLockGivesBackOnlyTheSignalsItHeld) {
  // A password check holds the terminal's signals from inside the lock until its delay is over,
  // which goes on after the store is released.
  kelBaxStoreLock lock;
  ASSERT_EQ(lock.acquire(&configuration_), kelBaxOk);
  sigset_t check;
  sigemptyset(&check);
  sigaddset(&check, SIGINT);
  sigaddset(&check, SIGHUP);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &check, nullptr), 0);
  lock.release();
  EXPECT_TRUE(blocked(SIGINT) && blocked(SIGHUP)) << "the lock's release let the check be interrupted";
  EXPECT_FALSE(jobControlBlocked());
  ASSERT_EQ(sigprocmask(SIG_UNBLOCK, &check, nullptr), 0);
  // A job-control signal held before the lock stays held after it.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &stop, nullptr), 0);
  ASSERT_EQ(lock.acquire(&configuration_), kelBaxOk);
  lock.release();
  EXPECT_TRUE(blocked(SIGTSTP));
  EXPECT_FALSE(blocked(SIGTTIN));
  ASSERT_EQ(sigprocmask(SIG_UNBLOCK, &stop, nullptr), 0);
}

// One changing operation: read, change in memory, commit the three files, all in one transaction.
int addUnderLock(const kelBaxConfigurationOptionsType &configuration, const std::string &who, int count) {
  for (int round = 0; round < count; ++round) {
    kelBaxStoreTransaction transaction;
    if (transaction.open(&configuration) != kelBaxOk)
      return 10;
    std::vector<kelBaxUserDataType> users;
    if (KelBaxGetUsers(&users, &configuration) != kelBaxOk)
      return 11;
    kelBaxUserDataType added;
    added.userId = users.back().userId + 1;
    added.nickname = who + std::to_string(round);
    added.profile = 2;
    added.name = "Added User";
    added.email = added.nickname + "@example.org";
    users.push_back(added);
    std::string usersContent;
    if (KelBaxBuildUsersFileContent(users, false, &usersContent) != kelBaxOk ||
        transaction.stage(configuration.usersDataFilename, usersContent, kelBaxKeepBackup) != kelBaxOk)
      return 12;
    std::vector<kelBaxInvitationDataType> invitations;
    // The first child finds no invitations file yet: an empty list then.
    static_cast<void>(KelBaxGetInvitationList(&invitations, &configuration));
    invitations.push_back({added.userId, "x", 1});
    std::string invitationsContent;
    if (KelBaxBuildInvitationsFileContent(invitations, true, &invitationsContent) != kelBaxOk ||
        transaction.stage(configuration.invitedUsersDataFilename, invitationsContent, kelBaxNoBackup) != kelBaxOk)
      return 13;
    std::vector<kelBaxRequestDataType> requests;
    if (KelBaxGetRequestList(&requests, &configuration) != kelBaxOk)
      return 14;
    requests.push_back({added.userId, 0, "x", 1});
    std::string requestsContent;
    if (KelBaxBuildRequestsFileContent(requests, &requestsContent) != kelBaxOk ||
        transaction.stage(configuration.requestingUsersDataFilename, requestsContent, kelBaxNoBackup) != kelBaxOk)
      return 15;
    if (transaction.commit() != kelBaxOk)
      return 16;
  }
  return 0;
}

TEST_F(kelBaxStoreLockTest, ConcurrentChangesUnderTheLockLoseNothing) {
  writeFile("users", "0:admin::1:Admin:admin@example.org");
  constexpr int rounds = 25;
  std::deque<kelBaxTestChild> children;
  for (const char *who : {"first", "second"}) {
    children.emplace_back([&] { return addUnderLock(configuration_, who, rounds); });
    ASSERT_GE(children.back().pid(), 0);
  }
  for (kelBaxTestChild &child : children) {
    const kelBaxTestChildResult run = child.wait();
    ASSERT_GE(run.status, 0);
    EXPECT_TRUE(run.exited() && run.exitCode() == 0) << "status " << run.status;
  }

  std::vector<kelBaxUserDataType> users;
  ASSERT_EQ(KelBaxGetUsers(&users, &configuration_), kelBaxOk);
  ASSERT_EQ(users.size(), 1u + 2 * rounds);
  std::set<std::string> nicknames;
  for (std::size_t index = 0; index < users.size(); ++index) {
    EXPECT_EQ(users[index].userId, index);
    nicknames.insert(users[index].nickname);
  }
  for (int round = 0; round < rounds; ++round) {
    EXPECT_TRUE(nicknames.count("first" + std::to_string(round)));
    EXPECT_TRUE(nicknames.count("second" + std::to_string(round)));
  }
  std::vector<kelBaxInvitationDataType> invitations;
  ASSERT_EQ(KelBaxGetInvitationList(&invitations, &configuration_), kelBaxOk);
  EXPECT_EQ(invitations.size(), 2u * rounds);
  std::vector<kelBaxRequestDataType> requests;
  ASSERT_EQ(KelBaxGetRequestList(&requests, &configuration_), kelBaxOk);
  EXPECT_EQ(requests.size(), 2u * rounds);
  // Nothing but the data files, their backup and the lock file.
  EXPECT_EQ(entries(), (std::set<std::string>{"users", "users.backup", "invited.users", "requesting.users"}));
  EXPECT_TRUE(exists(kelBaxStoreLockFileName));
}

} // namespace
