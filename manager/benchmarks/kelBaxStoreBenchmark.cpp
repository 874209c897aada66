// How the store scales with the size of the users file: reading it, adding an account (one read
// and one atomic rewrite under the lock), choosing a nickname, and logging in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelBaxAccountStanding.h"
#include "kelBaxAddUser.h"
#include "kelBaxAuthentication.h"
#include "kelBaxConfiguration.h"
#include "kelBaxGetUsers.h"
#include "kelBaxNicknames.h"
#include "kelBaxPasswords.h"

namespace {

// A scratch data directory holding a users file of the given number of accounts, the administrator
// (password "Admin.Pass1", SHA-512) first.
class scratchStore {
public:
  explicit scratchStore(std::size_t accounts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelBaxBenchmark.XXXXXX").string();
    // mkdtemp replaces the X's in the string it is given, so pattern must be writable, and only
    // after this call does it hold the directory's real name.
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    directory_ = pattern;
    configuration.dataDirectory = directory_.string() + "/";
    configuration.usersDataFilename = "users";
    configuration.invitedUsersDataFilename = "invited.users";
    configuration.requestingUsersDataFilename = "requesting.users";
    configuration.lockedUsersDataFilename = "locked.users";

    kelBaxSecret password;
    password.assign("Admin.Pass1");
    std::string encoded;
    // The password is encoded once and every record reuses the text, so preparing 100000 accounts
    // costs one hash, not 100000.
    if (KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &encoded) != kelBaxOk)
      std::abort();
    std::ofstream users(directory_ / "users", std::ios::binary);
    // The first record has no newline and each later one writes its own in front, so the file does
    // not end in a newline. With accounts = 3 the ids are 0, 1 and 2.
    users << "0:admin.root:" << encoded << ":1:Admin Some Root:admin@example.org";
    for (std::size_t id = 1; id < accounts; ++id)
      users << "\n" << id << ":user.n" << id << ":" << encoded << ":3:User Some Name:user" << id << "@example.org";
  }
  ~scratchStore() {
    // The overload with an error code reports a failed removal instead of throwing, since an
    // exception leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  kelBaxConfigurationOptionsType configuration;

private:
  std::filesystem::path directory_;
};

void readUsers(benchmark::State &state) {
  // Building the store before the loop keeps the writing of the file out of the measured time.
  scratchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<kelBaxUserDataType> users;
    if (KelBaxGetUsers(&users, &store.configuration) != kelBaxOk)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(users.data());
  }
  // Counts accounts rather than passes: 50 passes over 1000 accounts are 50000 items, so rates can
  // be compared between file sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void addUser(benchmark::State &state) {
  scratchStore store(static_cast<std::size_t>(state.range(0)));
  // Each call of the function has a store of its own, so numbering from 0 again repeats no
  // nickname.
  std::size_t added = 0;
  for (auto _ : state) {
    kelBaxUserDataType user;
    user.nickname = "added.n" + std::to_string(added);
    user.password = "abNANd1rDfiNc";
    user.profile = 3;
    user.name = "Added User Name";
    user.email = "added" + std::to_string(added++) + "@example.org";
    if (KelBaxAddUser(&store.configuration, &user) != kelBaxOk)
      state.SkipWithError("addition failed");
  }
}

void selectNickname(benchmark::State &state) {
  scratchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string nickname;
    if (KelBaxSelectNickname("Brand Newer Person", &nickname, &store.configuration) != kelBaxOk)
      state.SkipWithError("selection failed");
    benchmark::DoNotOptimize(nickname.data());
  }
}

void login(benchmark::State &state) {
  scratchStore store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The secret is filled anew in each pass, so no login depends on what the one before left in
    // it.
    kelBaxSecret password;
    password.assign("Admin.Pass1");
    kelBaxUserDataType account;
    if (KelBaxLogin("admin.root", &password, &store.configuration, &account) != kelBaxOk)
      state.SkipWithError("login failed");
  }
}

// What the administration page reads before it shows or acts on an account: the caller (first) and
// the account, here the last one of the file, the page's worst case.
void accountStanding(benchmark::State &state) {
  scratchStore store(static_cast<std::size_t>(state.range(0)));
  // Ids start at 0, so 10 accounts end with user.n9. A size of 1 would name user.n0, which the
  // store never writes; the sizes registered below start at 10.
  const std::string last = "user.n" + std::to_string(state.range(0) - 1);
  for (auto _ : state) {
    kelBaxAccountStandingType standing;
    if (KelBaxGetAccountStanding(&store.configuration, "admin.root", last.c_str(), &standing) != kelBaxOk)
      state.SkipWithError("standing failed");
    benchmark::DoNotOptimize(standing.account.userId);
  }
}

} // namespace

// Five sizes are run: 10, 100, 1000, 10000 and 100000.
BENCHMARK(readUsers)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(addUser)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(selectNickname)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);
// Only the two ends are run, enough to tell the fixed cost of a login from the part that grows
// with the file.
BENCHMARK(login)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(accountStanding)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
