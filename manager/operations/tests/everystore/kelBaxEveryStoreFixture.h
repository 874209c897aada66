// What the tests of the operations on every store share: the store of each kind, the accounts every
// test starts from, the records a snapshot holds and their comparison, one PostgreSQL server and one
// mail catcher for the whole program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxAuthentication.h"
#include "kelBaxClock.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxStore.h"
#include "kelBaxTestPostgresServer.h"
#include "kelBaxTestSmtpCatcher.h"
#include "kelBaxTestTemporaryDirectory.h"

namespace kelBaxEveryStoreTest {

// One server and one mail catcher for the whole program: each takes longer to start than most tests
// take to run.
inline auto *const postgresServer = ::testing::AddGlobalTestEnvironment(new kelBaxTestPostgresServer);

class mailEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    catcher = std::make_unique<KelBaxTestSmtpCatcher>();
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher->port()).c_str(), 1);
  }
  void TearDown() override { catcher.reset(); }
  std::unique_ptr<KelBaxTestSmtpCatcher> catcher;
};
inline auto *const mail = static_cast<mailEnvironment *>(::testing::AddGlobalTestEnvironment(new mailEnvironment));

inline constexpr std::uint64_t now = 1'800'000'000;
inline std::uint64_t fixedClock() { return now; }

inline kelBaxSecret secret(const char *text) {
  kelBaxSecret value;
  value.assign(text);
  return value;
}

inline std::string encode(const char *clearText) {
  const kelBaxSecret value = secret(clearText);
  std::string encoding;
  EXPECT_EQ(KelBaxEncodePasswordWithSpecificAlgorithm(&value, kelBaxSha512, &encoding), kelBaxOk);
  return encoding;
}

// Everything a store holds, as its snapshot reads it.
struct storeRecords {
  std::vector<kelBaxUserDataType> users;
  std::vector<kelBaxInvitationDataType> invitations;
  std::vector<kelBaxRequestDataType> requests;
  std::vector<kelBaxLockedUserDataType> locked;
  std::vector<kelBaxEmailChangeDataType> emailChanges;
  std::vector<kelBaxFailedLoginDataType> failedLogins;

  kelBaxUserDataType &user(const std::string &nickname) {
    for (kelBaxUserDataType &account : users)
      if (account.nickname == nickname)
        return account;
    throw std::runtime_error("no account " + nickname);
  }
};

inline std::string describe(const kelBaxUserDataType &account) {
  return std::to_string(account.userId) + ":" + account.nickname + ":" + account.password + ":" +
         std::to_string(account.profile) + ":" + account.name + ":" + account.email;
}

// The records compared field by field, each kind on its own so that a failure names it.
inline void expectSameRecords(const storeRecords &actual, const storeRecords &expected) {
  std::vector<std::string> actualUsers, expectedUsers;
  for (const kelBaxUserDataType &account : actual.users)
    actualUsers.push_back(describe(account));
  for (const kelBaxUserDataType &account : expected.users)
    expectedUsers.push_back(describe(account));
  EXPECT_EQ(actualUsers, expectedUsers);
  auto invitation = [](const kelBaxInvitationDataType &record) {
    return std::to_string(record.userId) + ":" + record.temporaryPassword + ":" + std::to_string(record.expirationTime);
  };
  auto request = [](const kelBaxRequestDataType &record) {
    return std::to_string(record.userId) + ":" + std::to_string(record.friendId) + ":" + record.password + ":" +
           std::to_string(record.expirationTime);
  };
  auto lock = [](const kelBaxLockedUserDataType &record) {
    return std::to_string(record.userId) + ":" + std::to_string(record.lockTime) + ":" +
           std::to_string(record.unlockRequestTime);
  };
  auto emailChange = [](const kelBaxEmailChangeDataType &record) {
    return std::to_string(record.userId) + ":" + record.newEmail + ":" + record.keyEncoding + ":" +
           std::to_string(record.expirationTime);
  };
  auto failure = [](const kelBaxFailedLoginDataType &record) {
    return record.source + ":" + std::to_string(record.time);
  };
  auto texts = [](const auto &records, auto text) {
    std::vector<std::string> lines;
    for (const auto &record : records)
      lines.push_back(text(record));
    return lines;
  };
  EXPECT_EQ(texts(actual.invitations, invitation), texts(expected.invitations, invitation));
  EXPECT_EQ(texts(actual.requests, request), texts(expected.requests, request));
  EXPECT_EQ(texts(actual.locked, lock), texts(expected.locked, lock));
  EXPECT_EQ(texts(actual.emailChanges, emailChange), texts(expected.emailChanges, emailChange));
  EXPECT_EQ(texts(actual.failedLogins, failure), texts(expected.failedLogins, failure));
}

// The stores the operations run on.
enum class storeKind { files, postgres };

inline std::string storeName(const ::testing::TestParamInfo<storeKind> &info) {
  return info.param == storeKind::files ? "files" : "postgres";
}

// A store of the parameter's kind, empty but ready: the file store in a scratch data directory, the
// PostgreSQL store in a database of its own with its tables made.
inline kelBaxErrorType prepareStore(storeKind kind, const std::string &directory,
                                    kelBaxConfigurationOptionsType *configuration) {
  configuration->dataDirectory = directory + "/Data/";
  configuration->cookiesDirectory = directory + "/Data/Cookies/";
  configuration->usersDataFilename = "users";
  configuration->invitedUsersDataFilename = "invited.users";
  configuration->requestingUsersDataFilename = "requesting.users";
  configuration->lockedUsersDataFilename = "locked.users";
  configuration->defaultEncodingAlgorithm = kelBaxSha512;
  configuration->projectName = "Projeto";
  std::filesystem::create_directories(configuration->cookiesDirectory);
  std::filesystem::permissions(configuration->dataDirectory, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  if (kind == storeKind::files) {
    // An empty users file, as the configuration command leaves it: the store's one required file.
    const std::string users = configuration->dataDirectory + configuration->usersDataFilename;
    std::ofstream(users).close();
    std::filesystem::permissions(users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    return kelBaxOk;
  }
  kelBaxTestPostgresServer &server = *kelBaxTestPostgresServer::instance();
  server.configure(*configuration, server.preparedDatabase());
  return kelBaxOk;
}

// The accounts every test starts from: the administrator, a profile 2 who may reset anyone's
// password, and two ordinary accounts, each able to log in with its password.
struct seedAccount {
  const char *nickname;
  const char *password;
  std::uint64_t profile;
  const char *name;
  const char *email;
};
inline const seedAccount seedAccounts[] = {
    {"root.admin", "Admin.pass1", 1, "Root Admin", "root@example.org"},
    {"ana.silva", "Ana.pass1", 2, "Ana Maria Silva", "ana@example.org"},
    {"bruno.costa", "Bruno.pass1", 3, "Bruno Alves Costa", "bruno@example.org"},
    {"carla.dias", "Carla.pass1", 3, "Carla Lima Dias", "carla@example.org"},
};

// The encodings are made once: SHA-512 crypt costs milliseconds, and every test seeds them.
inline const std::vector<std::string> &seedEncodings() {
  static const std::vector<std::string> encodings = [] {
    std::vector<std::string> made;
    for (const seedAccount &account : seedAccounts)
      made.push_back(encode(account.password));
    return made;
  }();
  return encodings;
}

// The record of seed account index, as an addition takes it.
inline kelBaxUserDataType seedRecord(std::size_t index) {
  kelBaxUserDataType account;
  account.nickname = seedAccounts[index].nickname;
  account.password = seedEncodings()[index];
  account.profile = seedAccounts[index].profile;
  account.name = seedAccounts[index].name;
  account.email = seedAccounts[index].email;
  return account;
}

class operationsOnEveryStore : public ::testing::TestWithParam<storeKind> {
protected:
  void SetUp() override {
    KelBaxSetClock(fixedClock);
    KelBaxSetLoginSource("uid-4242");
    // A fresh directory and store each time: a table's cases call SetUp once per case.
    scratch_ = std::make_unique<kelBaxTestTemporaryDirectory>("kelBaxEveryStore");
    configuration = {};
    ASSERT_EQ(prepareStore(GetParam(), scratch_->path().string(), &configuration), kelBaxOk);
    stage([](kelBaxStoreChange &change) {
      for (std::size_t index = 0; index < std::size(seedAccounts); ++index) {
        kelBaxUserDataType account = seedRecord(index);
        ASSERT_EQ(change.addUser(&account), kelBaxOk);
      }
    });
  }

  void TearDown() override {
    KelBaxSetClock(nullptr);
    KelBaxSetLoginSource("");
  }

  // Stages what stages does in one change of the store, and commits it.
  void stage(const std::function<void(kelBaxStoreChange &)> &stages) {
    kelBaxStoreSession<kelBaxStoreChange> change;
    ASSERT_EQ(KelBaxOpenChange(configuration, &change), kelBaxOk);
    stages(*change);
    ASSERT_EQ(change->commit(), kelBaxOk);
  }

  storeRecords records() {
    storeRecords held;
    kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
    EXPECT_EQ(KelBaxOpenSnapshot(configuration, &snapshot), kelBaxOk);
    if (snapshot.opened == nullptr)
      return held;
    struct collect : kelBaxUserVisitor {
      std::vector<kelBaxUserDataType> *users;
      void KelBaxVisit(const kelBaxUserLineView &view) override {
        KelBaxCopyUserLineView(view, &users->emplace_back());
      }
    } visitor;
    visitor.users = &held.users;
    EXPECT_EQ(snapshot->visitUsers(visitor), kelBaxOk);
    EXPECT_EQ(snapshot->invitations(&held.invitations), kelBaxOk);
    EXPECT_EQ(snapshot->requests(&held.requests), kelBaxOk);
    EXPECT_EQ(snapshot->lockedUsers(&held.locked), kelBaxOk);
    EXPECT_EQ(snapshot->emailChanges(&held.emailChanges), kelBaxOk);
    EXPECT_EQ(snapshot->failedLogins(&held.failedLogins), kelBaxOk);
    return held;
  }

  kelBaxErrorType login(const char *nickname, const char *password, kelBaxUserDataType *account = nullptr) {
    kelBaxUserDataType ignored;
    kelBaxSecret typed = secret(password);
    return KelBaxLogin(nickname, &typed, &configuration, account != nullptr ? account : &ignored);
  }

  // The messages caught so far to address.
  static std::size_t mailsTo(const std::string &address) {
    std::size_t count = 0;
    for (const KelBaxCaughtMail &caught : mail->catcher->messages())
      for (const std::string &recipient : caught.rcptTos)
        count += recipient == address ? 1u : 0u;
    return count;
  }

  kelBaxConfigurationOptionsType configuration;

private:
  std::unique_ptr<kelBaxTestTemporaryDirectory> scratch_;
};

} // namespace kelBaxEveryStoreTest
