// A real SMTP server for GoogleTest suites: runs tests/pylib/smtp_catcher.py as a child process on
// a free loopback port and lists what it received. Header-only.
//
//   KelBaxTestSmtpCatcher catcher;                 // or KelBaxTestSmtpCatcher catcher(true): refuses
//   sendMail(..., "127.0.0.1", catcher.port(), ...);
//   std::vector<KelBaxCaughtMail> mails = catcher.messages();
//
// The script's path comes from the compile definition KELBAX_SMTP_CATCHER_SCRIPT (or the
// constructor's argument), the interpreter from KELBAX_TEST_PYTHON (default /usr/bin/python3).
// Failures to start throw std::runtime_error, which GoogleTest reports as a failed test.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KELBAX_SMTP_CATCHER_SCRIPT
#define KELBAX_SMTP_CATCHER_SCRIPT ""
#endif
#ifndef KELBAX_TEST_PYTHON
#define KELBAX_TEST_PYTHON "/usr/bin/python3"
#endif

// Passed to posix_spawn below, so the catcher runs with the test's own environment.
extern char **environ;

// One message as the catcher received it.
struct KelBaxCaughtMail {
  int number = 0;                   // arrival order, from 1
  std::string helo;                 // name given in HELO or EHLO
  std::string mailFrom;             // envelope sender, without angle brackets
  std::vector<std::string> rcptTos; // envelope recipients, without angle brackets
  std::string data;                 // message data exactly as received, dot-stuffing undone
};

// Owns a temporary directory, a child process and the read end of the pipe on that child's
// standard output. The constructor returns only once the child has printed a usable port; copying
// is disabled because two owners would kill and delete the same things.
class KelBaxTestSmtpCatcher {
public:
  explicit KelBaxTestSmtpCatcher(bool refuse = false, std::string scriptPath = KELBAX_SMTP_CATCHER_SCRIPT,
                                 std::string python = KELBAX_TEST_PYTHON) {
    if (scriptPath.empty()) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: no script path (KELBAX_SMTP_CATCHER_SCRIPT)");
    }
    // mkdtemp replaces the six X characters in place, so it needs this writable string and leaves
    // the finished name in it.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelBaxSmtpCatcher.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    directory_ = pattern;
    // The destructor does not run for an object whose constructor threw, so a failed start has to
    // release the directory, pipe and child here.
    try {
      start(refuse, scriptPath, python);
    } catch (...) {
      stop();
      throw;
    }
  }

  KelBaxTestSmtpCatcher(const KelBaxTestSmtpCatcher &) = delete;
  KelBaxTestSmtpCatcher &operator=(const KelBaxTestSmtpCatcher &) = delete;

  ~KelBaxTestSmtpCatcher() { stop(); }

  int port() const { return port_; }
  const std::string &directory() const { return directory_; }

  // The complete messages received so far, in arrival order.
  std::vector<KelBaxCaughtMail> messages() const {
    // Each call reads the directory afresh, so a later call can return more messages than an
    // earlier one.
    std::vector<std::filesystem::path> records;
    for (const auto &entry : std::filesystem::directory_iterator(directory_)) {
      const std::filesystem::path &path = entry.path();
      // The .json file only marks a message as present and gives its stem; the contents come from
      // the .eml and .envelope files beside it. For 0003.json these are 0003.eml and
      // 0003.envelope, and readFile throws if either cannot be opened.
      if (path.extension() == ".json" && path.stem().string().size() == 4) {
        records.push_back(path);
      }
    }
    // Directory iteration has no defined order. As the stems all have four characters, zero-padded
    // numbers sort by text as they do by value: 0002 comes before 0010.
    std::sort(records.begin(), records.end());
    std::vector<KelBaxCaughtMail> mails;
    for (const auto &record : records) {
      std::filesystem::path stem = record;
      stem.replace_extension();
      KelBaxCaughtMail mail;
      mail.number = std::atoi(stem.filename().c_str());
      mail.data = readFile(stem.string() + ".eml");
      std::string envelope = readFile(stem.string() + ".envelope");
      std::size_t start = 0;
      while (start < envelope.size()) {
        std::size_t end = envelope.find('\n', start);
        if (end == std::string::npos) {
          // A last line without a newline still counts; start then passes the end of the text and
          // the loop stops.
          end = envelope.size();
        }
        std::string line = envelope.substr(start, end - start);
        start = end + 1;
        // rfind with position 0 tests for a prefix only. The substr offsets are the prefix
        // lengths: 6, 11 and 9. Lines with other prefixes are skipped.
        if (line.rfind("helo: ", 0) == 0) {
          mail.helo = line.substr(6);
        } else if (line.rfind("mail_from: ", 0) == 0) {
          mail.mailFrom = line.substr(11);
        } else if (line.rfind("rcpt_to: ", 0) == 0) {
          mail.rcptTos.push_back(line.substr(9));
        }
      }
      mails.push_back(std::move(mail));
    }
    return mails;
  }

private:
  static std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void start(bool refuse, const std::string &scriptPath, const std::string &python) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 puts on
    // its standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: pipe failed");
    }
    // Stored in the member before anything further can throw, so that stop() closes it.
    output_ = pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> arguments = {python, scriptPath, "--dir", directory_};
    if (refuse) {
      arguments.emplace_back("--refuse");
    }
    // The pointers lead into the strings of arguments, so they are taken only after its last
    // element is added; growing the vector later could leave them dangling.
    std::vector<char *> argv;
    for (auto &argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns the error number itself, hence strerror(spawned). It takes python as a
    // path and does not search PATH.
    int spawned = ::posix_spawn(&child, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: cannot start " + python + ": " + std::strerror(spawned));
    }
    child_ = child;

    // The script prints its port once it accepts connections.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        throw std::runtime_error("KelBaxTestSmtpCatcher: no port from the catcher within 30 s");
      }
      pollfd entry{output_, POLLIN, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      // A timeout goes back to the deadline check at the top of the loop, which then throws.
      if (ready <= 0) {
        continue;
      }
      char chunk[64];
      ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      // A child that dies early shows up as end of file here, because the parent closed its own
      // write end right after the spawn.
      if (got <= 0) {
        throw std::runtime_error("KelBaxTestSmtpCatcher: the catcher ended before giving its port");
      }
      line.append(chunk, static_cast<std::size_t>(got));
    }
    // atoi stops at the newline, so "40125\n" gives 40125; text without a leading number gives 0
    // and is rejected below.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || port_ > 65535) {
      throw std::runtime_error("KelBaxTestSmtpCatcher: bad port line from the catcher: " + line);
    }
  }

  // Can run more than once: each resource is reset after its release, so a second call finds
  // nothing to do.
  void stop() noexcept {
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      int status = 0;
      bool reaped = false;
      // Allows about five seconds (200 rounds of 25 ms) for the child to end after SIGTERM before
      // SIGKILL is used.
      for (int i = 0; i < 200 && !reaped; ++i) {
        pid_t done = ::waitpid(child_, &status, WNOHANG);
        // waitpid gives 0 while the child still runs. An error other than EINTR means there is no
        // child left to wait for, so it ends the loop too.
        reaped = done == child_ || (done < 0 && errno != EINTR);
        if (!reaped) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
      }
      if (!reaped) {
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
      }
      child_ = -1;
    }
    if (output_ >= 0) {
      ::close(output_);
      output_ = -1;
    }
    if (!directory_.empty()) {
      // The error_code overload reports file system errors without throwing; an exception leaving
      // this noexcept function would end the test program.
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
      directory_.clear();
    }
  }

  std::string directory_;
  pid_t child_ = -1;
  int output_ = -1;
  int port_ = 0;
};
