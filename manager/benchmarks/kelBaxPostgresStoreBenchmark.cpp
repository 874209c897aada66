// The PostgreSQL store at scale, through the store interface as the operations use it: the login
// operation of the first, a middle and the last account (the source's lock, the throttle's count,
// the lookup, the requests and locks, the crypt check), in a run whose connection is open and with a
// connection of its own; a connection alone; an addition (a change
// with its lock, the id rule, the insert and the commit), 100 additions at once from 100 processes'
// worth of connections, and the stream of every account with the memory it takes. Run by
// bench/postgresql, which starts the server; the program fills the database and prints one "name
// value" line per figure, times in milliseconds (medians). With "stream" it only streams the
// accounts there, in a process of its own, so that its peak memory is the stream's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "kelBaxAuthentication.h"
#include "kelBaxLoginThrottle.h"
#include "kelBaxPasswords.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresRecords.h"
#include "kelBaxPostgresSchema.h"
#include "kelBaxPostgresStore.h"

namespace {

using clockType = std::chrono::steady_clock;

double milliseconds(clockType::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void fail(const char *what, kelBaxErrorType code) {
  std::fprintf(stderr, "kelBaxPostgresStoreBenchmark: %s: code %u\n", what, static_cast<unsigned>(code));
  std::exit(1);
}

// Letters only, as the command line takes a nickname: "user." and the id in base 26.
std::string nickname(std::size_t id) {
  std::string letters;
  do {
    letters.insert(letters.begin(), static_cast<char>('a' + id % 26));
    id /= 26;
  } while (id > 0);
  return "user." + letters;
}

// The accounts 0 .. count - 1 in one transaction, all with the one encoding.
void fill(const kelBaxConfigurationOptionsType &configuration, std::size_t count, const std::string &encoded) {
  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType code = connection.open(configuration); code != kelBaxOk)
    fail("connect", code);
  static_cast<void>(KelBaxCreatePostgresSchema(connection));
  kelBaxStoreContentsType contents;
  contents.accounts.resize(count);
  for (std::size_t id = 0; id < count; ++id) {
    kelBaxUserDataType &account = contents.accounts[id];
    account.userId = id;
    account.nickname = nickname(id);
    account.password = encoded;
    account.profile = id == 0 ? 1 : 3;
    account.name = "User Some Name";
    account.email = "user" + std::to_string(id) + "@example.org";
  }
  const kelBaxErrorType code =
      KelBaxRunPostgresTransaction(connection, kelBaxPostgresWriting, [&](kelBaxPostgresConnection &database) {
        const kelBaxErrorType cleared = database.run("TRUNCATE kelbax_accounts");
        return cleared != kelBaxOk ? cleared : KelBaxWritePostgresContents(database, contents);
      });
  if (code != kelBaxOk)
    fail("fill", code);
  static_cast<void>(connection.run("VACUUM ANALYZE kelbax_accounts"));
}

// The login operation as a command runs it: the login change of the store, the throttle's count,
// the checks and the crypt computation.
double login(const kelBaxConfigurationOptionsType &configuration, const std::string &who, const char *password) {
  kelBaxSecret typed;
  typed.assign(password);
  kelBaxUserDataType account;
  const auto start = clockType::now();
  if (const kelBaxErrorType code = KelBaxLogin(who.c_str(), &typed, &configuration, &account); code != kelBaxOk)
    fail("login", code);
  return milliseconds(clockType::now() - start);
}

// A new connection and its authentication, then its end.
double connect(const kelBaxConfigurationOptionsType &configuration) {
  const auto start = clockType::now();
  kelBaxPostgresConnection connection;
  if (const kelBaxErrorType code = connection.open(configuration); code != kelBaxOk)
    fail("connect", code);
  connection.close();
  return milliseconds(clockType::now() - start);
}

kelBaxErrorType addOne(kelBaxStore &store, const std::string &name) {
  std::unique_ptr<kelBaxStoreChange> change;
  kelBaxUserDataType account;
  account.nickname = name;
  account.password = "$6$benchsalt$x";
  account.profile = 3;
  account.name = "Added Account";
  account.email = name + "@example.org";
  kelBaxErrorType code = store.openChange(&change);
  if (code == kelBaxOk)
    code = change->addUser(&account);
  if (code == kelBaxOk)
    code = change->commit();
  return code;
}

// Logins at once from processes of their own, each from a source of its own with its own
// connection, as runs on many hosts are: the wall clock from their release to the last one's end.
// Before any connection of this process is kept, so that no child inherits one.
double parallelLogins(const kelBaxConfigurationOptionsType &configuration, int processes, std::size_t accounts,
                      int *failures) {
  int release[2];
  if (pipe(release) != 0)
    fail("pipe", kelBaxCouldNotOpenFile);
  std::vector<pid_t> children;
  for (int process = 0; process < processes; ++process) {
    const pid_t child = fork();
    if (child < 0)
      fail("fork", kelBaxCouldNotOpenFile);
    if (child == 0) {
      close(release[1]);
      char byte;
      static_cast<void>(read(release[0], &byte, 1));
      KelBaxSetLoginSource("bench-" + std::to_string(process));
      kelBaxSecret typed;
      typed.assign("Bench.Pass1");
      kelBaxUserDataType account;
      const std::size_t id = static_cast<std::size_t>(process) * (accounts / static_cast<std::size_t>(processes));
      _exit(KelBaxLogin(nickname(id).c_str(), &typed, &configuration, &account) == kelBaxOk ? 0 : 1);
    }
    children.push_back(child);
  }
  close(release[0]);
  const auto start = clockType::now();
  close(release[1]);
  *failures = 0;
  for (const pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++*failures;
  }
  return milliseconds(clockType::now() - start);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s SOCKET-DIRECTORY DATABASE USER PASSWORD-FILE ACCOUNTS [stream]\n", argv[0]);
    return 2;
  }
  kelBaxConfigurationOptionsType configuration;
  configuration.storeKind = kelBaxStoreInPostgres;
  configuration.postgresHost = argv[1];
  configuration.postgresDatabase = argv[2];
  configuration.postgresUser = argv[3];
  configuration.postgresPasswordFile = argv[4];
  const std::size_t accounts = std::strtoull(argv[5], nullptr, 10);

  // A run of its own that only streams the accounts already there: its peak memory is the
  // stream's, whatever the store's size.
  if (argc == 7) {
    struct counter : kelBaxUserVisitor {
      std::size_t seen = 0;
      void KelBaxVisit(const kelBaxUserLineView &) override { ++seen; }
    } visitor;
    std::unique_ptr<kelBaxStore> store;
    std::unique_ptr<kelBaxStoreSnapshot> snapshot;
    const auto start = clockType::now();
    if (KelBaxOpenPostgresStore(configuration, &store) != kelBaxOk || store->openSnapshot(&snapshot) != kelBaxOk ||
        snapshot->visitUsers(visitor) != kelBaxOk)
      fail("stream", kelBaxCouldNotOpenFile);
    const double streamed = milliseconds(clockType::now() - start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("stream %.1f accounts %zu peak-kib %ld\n", streamed, visitor.seen, usage.ru_maxrss);
    return 0;
  }

  kelBaxSecret password;
  password.assign("Bench.Pass1");
  std::string encoded;
  if (KelBaxEncodePasswordWithSpecificAlgorithm(&password, kelBaxSha512, &encoded) != kelBaxOk)
    fail("encode", kelBaxInvalidPassword);

  auto start = clockType::now();
  fill(configuration, accounts, encoded);
  std::printf("fill %.1f\n", milliseconds(clockType::now() - start));

  for (int round = 0; round < 3; ++round) {
    int failures = 0;
    const double wall = parallelLogins(configuration, 50, accounts, &failures);
    std::printf("parallel-logins-50 %.1f failures %d\n", wall, failures);
  }

  std::vector<double> connections;
  for (int run = 0; run < 21; ++run)
    connections.push_back(connect(configuration));
  std::printf("connect %.2f\n", median(connections));

  // A run keeps its connection from one step to the next: the first login opens it.
  // Two settings that name the same server: the one connection a run keeps is of the other
  // settings at each login, so that every login makes its own.
  kelBaxConfigurationOptionsType otherSettings = configuration;
  otherSettings.postgresPort = "5432";
  for (const auto &[label, id] : {std::pair<const char *, std::size_t>{"login-first", 0},
                                  {"login-middle", accounts / 2},
                                  {"login-last", accounts - 1}}) {
    std::vector<double> kept;
    std::vector<double> own;
    static_cast<void>(login(configuration, nickname(id), "Bench.Pass1"));
    for (int run = 0; run < 21; ++run)
      kept.push_back(login(configuration, nickname(id), "Bench.Pass1"));
    for (int run = 0; run < 21; ++run)
      own.push_back(login(run % 2 == 0 ? otherSettings : configuration, nickname(id), "Bench.Pass1"));
    std::printf("%s %.2f with-connection %.2f\n", label, median(kept), median(own));
  }

  std::unique_ptr<kelBaxStore> store;
  if (const kelBaxErrorType code = KelBaxOpenPostgresStore(configuration, &store); code != kelBaxOk)
    fail("store", code);
  std::vector<double> additions;
  for (int run = 0; run < 21; ++run) {
    start = clockType::now();
    // A run's addition: its own connection, as each kelBax run has.
    std::unique_ptr<kelBaxStore> own;
    static_cast<void>(KelBaxOpenPostgresStore(configuration, &own));
    if (const kelBaxErrorType code = addOne(*own, "added.n" + std::to_string(run)); code != kelBaxOk)
      fail("addition", code);
    additions.push_back(milliseconds(clockType::now() - start));
  }
  std::printf("addition %.2f\n", median(additions));

  // 100 additions at once, each on a connection of its own.
  if (accounts == 100000) {
    constexpr int writers = 100;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto go = clockType::now() + std::chrono::milliseconds(500);
    for (int writer = 0; writer < writers; ++writer)
      threads.emplace_back([&, writer] {
        std::unique_ptr<kelBaxStore> own;
        static_cast<void>(KelBaxOpenPostgresStore(configuration, &own));
        ++ready;
        std::this_thread::sleep_until(go);
        if (addOne(*own, "parallel.n" + std::to_string(writer)) != kelBaxOk)
          ++failures;
      });
    for (std::thread &thread : threads)
      thread.join();
    const double wall = milliseconds(clockType::now() - go);
    std::vector<std::uint64_t> ids;
    struct collect : kelBaxUserVisitor {
      std::vector<std::uint64_t> *ids;
      void KelBaxVisit(const kelBaxUserLineView &view) override {
        if (view.nickname.starts_with("parallel.n"))
          ids->push_back(view.userId);
      }
    } parallel;
    parallel.ids = &ids;
    std::unique_ptr<kelBaxStoreSnapshot> snapshot;
    if (store->openSnapshot(&snapshot) != kelBaxOk || snapshot->visitUsers(parallel) != kelBaxOk)
      fail("parallel check", kelBaxCouldNotOpenFile);
    std::sort(ids.begin(), ids.end());
    const bool distinct = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    std::printf("parallel-100 %.1f failures %d listed %zu distinct %s\n", wall, failures.load(), ids.size(),
                distinct ? "yes" : "no");
  }
  return 0;
}
