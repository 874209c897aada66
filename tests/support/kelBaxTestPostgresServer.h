// A PostgreSQL server of the tests' own, for a GoogleTest program: made by initdb in a scratch
// directory, listening only on a Unix socket there, run by nobody when the tests run as root (the
// server refuses root), stopped at the end of the program whatever happened. Starting one takes
// seconds: a test program registers one environment, and each test takes a database of its own,
// empty (database) or with the store's tables made (preparedDatabase), each a copy of one kept ready.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kelBaxConfiguration.h"
#include "kelBaxPostgresConnection.h"
#include "kelBaxPostgresSchema.h"

class kelBaxTestPostgresServer : public ::testing::Environment {
public:
  static constexpr const char *kelBaxBin = "/usr/lib/postgresql/15/bin/";
  static constexpr const char *kelBaxRole = "kelbax";
  static constexpr const char *kelBaxRolePassword = "kelbax-test-password";

  // The one server of the program (set while it runs).
  static kelBaxTestPostgresServer *&instance() {
    static kelBaxTestPostgresServer *server = nullptr;
    return server;
  }

  void SetUp() override {
    std::string pattern = "/tmp/kelbax-pg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("kelBaxTestPostgresServer: mkdtemp failed");
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    if (::geteuid() == 0) {
      const passwd *nobody = ::getpwnam("nobody");
      if (nobody == nullptr || ::chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw std::runtime_error("kelBaxTestPostgresServer: cannot hand the directory to nobody");
    }
    const std::string data = root_ + "/data";
    runAsOwner({std::string(kelBaxBin) + "initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                "--no-sync", "--no-instructions"});
    {
      std::ofstream rules(data + "/pg_hba.conf", std::ios::trunc);
      rules << "local all postgres trust\nlocal all all scram-sha-256\n";
    }
    runAsOwner({std::string(kelBaxBin) + "pg_ctl", "-D", data, "-l", root_ + "/server.log", "-o",
                "-c listen_addresses='' -k " + root_ +
                    " -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=250",
                "-w", "-t", "60", "start"});
    started_ = true;
    watch();
    sql(std::string("CREATE ROLE ") + kelBaxRole + " LOGIN PASSWORD '" + kelBaxRolePassword + "'");
    passwordFile_ = root_ + "/role.password";
    {
      std::ofstream secret(passwordFile_, std::ios::trunc);
      secret << kelBaxRolePassword << "\n";
    }
    ::chmod(passwordFile_.c_str(), 0600);
    instance() = this;
  }

  void TearDown() override {
    instance() = nullptr;
    superuser_.close();
    if (started_)
      static_cast<void>(
          run(asOwner({std::string(kelBaxBin) + "pg_ctl", "-D", root_ + "/data", "-m", "immediate", "-w", "stop"})));
    started_ = false;
    std::error_code ignored;
    if (!root_.empty())
      std::filesystem::remove_all(root_, ignored);
    if (watcher_ > 0) {
      ::close(watchPipe_);
      int status = 0;
      while (::waitpid(watcher_, &status, 0) < 0 && errno == EINTR) {
      }
      watcher_ = 0;
    }
  }

  const std::string &socketDirectory() const { return root_; }
  const std::string &passwordFile() const { return passwordFile_; }

  // One statement as the superuser, in database.
  void sql(const std::string &statement, const std::string &database = "postgres") {
    if (!run({std::string(kelBaxBin) + "psql", "-h", root_, "-U", "postgres", "-d", database, "-X", "-q", "-v",
              "ON_ERROR_STOP=1", "-c", statement}))
      throw std::runtime_error("kelBaxTestPostgresServer: statement refused: " + statement);
  }

  // A new empty database owned by the role; its name.
  std::string database() { return copyOf("template1"); }

  // A new database owned by the role with the store's tables made, empty; its name.
  std::string preparedDatabase() {
    if (preparedTemplate_.empty()) {
      const std::string name = database();
      kelBaxConfigurationOptionsType configuration;
      configure(configuration, name);
      kelBaxPostgresConnection connection;
      if (connection.open(configuration) != kelBaxOk || KelBaxCreatePostgresSchema(connection) != kelBaxOk)
        throw std::runtime_error("kelBaxTestPostgresServer: cannot make the store's tables in " + name);
      preparedTemplate_ = name;
    }
    return copyOf(preparedTemplate_);
  }

  // A configuration whose PostgreSQL keys name database as the role.
  void configure(kelBaxConfigurationOptionsType &configuration, const std::string &databaseName) const {
    configuration.storeKind = kelBaxStoreInPostgres;
    configuration.postgresHost = root_;
    configuration.postgresDatabase = databaseName;
    configuration.postgresUser = kelBaxRole;
    configuration.postgresPasswordFile = passwordFile_;
  }

private:
  // A copy of source, which nothing may be connected to, through the superuser's one connection: a
  // copy of the files (with fsync off, tens of milliseconds less than logging every page), and no
  // psql to start for it.
  std::string copyOf(const std::string &source) {
    const std::string name = "kelbax_test_" + std::to_string(++databases_);
    if (!superuser_.isOpen()) {
      kelBaxConfigurationOptionsType configuration;
      configuration.storeKind = kelBaxStoreInPostgres;
      configuration.postgresHost = root_;
      configuration.postgresDatabase = "postgres";
      configuration.postgresUser = "postgres";
      if (superuser_.open(configuration) != kelBaxOk)
        throw std::runtime_error("kelBaxTestPostgresServer: cannot connect as the superuser");
    }
    const std::string statement =
        "CREATE DATABASE " + name + " OWNER " + kelBaxRole + " TEMPLATE " + source + " STRATEGY FILE_COPY";
    if (superuser_.run(statement.c_str()) != kelBaxOk)
      throw std::runtime_error("kelBaxTestPostgresServer: statement refused: " + statement);
    return name;
  }

  // A test program that dies (a crash, an abort) runs no TearDown: a child of its own then stops the
  // server, as soon as the end of a pipe that only the program holds open goes.
  void watch() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw std::runtime_error("kelBaxTestPostgresServer: pipe failed");
    const std::vector<std::string> stop =
        asOwner({std::string(kelBaxBin) + "pg_ctl", "-D", root_ + "/data", "-m", "immediate", "-w", "stop"});
    watcher_ = ::fork();
    if (watcher_ < 0)
      throw std::runtime_error("kelBaxTestPostgresServer: fork failed");
    if (watcher_ == 0) {
      ::close(ends[1]);
      char byte;
      while (::read(ends[0], &byte, 1) != 0 && errno == EINTR) {
      }
      if (std::filesystem::exists(root_ + "/data/postmaster.pid")) {
        static_cast<void>(run(stop));
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    watchPipe_ = ends[1];
  }

  static std::vector<std::string> asOwner(std::vector<std::string> command) {
    if (::geteuid() == 0)
      command.insert(command.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    return command;
  }

  void runAsOwner(std::vector<std::string> command) {
    command = asOwner(std::move(command));
    if (!run(command))
      throw std::runtime_error("kelBaxTestPostgresServer: " + command.front() + " failed; see " + root_);
  }

  // Whether command ran and exited with 0; its output goes to /dev/null.
  static bool run(const std::vector<std::string> &command) {
    std::vector<char *> arguments;
    for (const std::string &argument : command)
      arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
      return false;
    if (child == 0) {
      std::FILE *null = std::freopen("/dev/null", "w", stdout);
      static_cast<void>(null);
      ::execvp(arguments[0], arguments.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
      if (errno != EINTR)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string root_;
  std::string passwordFile_;
  bool started_ = false;
  unsigned databases_ = 0;
  kelBaxPostgresConnection superuser_;
  std::string preparedTemplate_;
  pid_t watcher_ = 0;
  int watchPipe_ = -1;
};
