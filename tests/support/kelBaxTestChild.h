// Runs a function in a forked child process and collects what it left: its wait status, its
// standard output, a report it wrote, its peak memory. For what must not happen in the test process
// itself: a file-size limit, a crash, a wait on a lock, a run without a controlling terminal.
//
//   const kelBaxTestChildResult run = KelBaxTestRunInChild([&] { return work(); });
//   EXPECT_EQ(run.exitCode(), 0);
//
//   kelBaxTestChild child([&] { return work(); });  // started; look at it while it runs
//   waitUntilBlocked(child.pid());
//   EXPECT_EQ(child.wait().exitCode(), 0);
//
// The child never returns into the test framework: it ends with _exit and the body's value (126
// when the body throws). A child still running when its object goes is killed and reaped.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// What a child is to be given.
struct kelBaxTestChildOptions {
  // Its file-size limit in bytes (0: none). Root is bound by it too, so it makes writes fail where
  // permission tricks would not. A write beyond it fails with EFBIG, or with crashOnLimit kills the
  // child with SIGXFSZ at that very point.
  rlim_t fileSizeLimit = 0;
  bool crashOnLimit = false;
  // A session of its own, so that it has no controlling terminal.
  bool newSession = false;
  // A new pseudo-terminal as its controlling terminal; the test talks to it through master().
  bool pseudoTerminal = false;
  // Its standard output is collected into the result.
  bool captureOutput = false;
  // Its standard input, when set (at most a pipe's capacity, as it is written before the fork).
  std::optional<std::string> input = std::nullopt;
};

// What a child left.
struct kelBaxTestChildResult {
  int status = -1;         // the wait status, -1 when there was no child
  std::string output;      // its standard output, when captured
  std::string report;      // what its body put into its report
  long long peakBytes = 0; // its largest resident size

  bool exited() const { return status >= 0 && WIFEXITED(status); }
  // The exit code, -1 when the child did not exit.
  int exitCode() const { return exited() ? WEXITSTATUS(status) : -1; }
  // The exit code, 1000 + the signal that ended the child, or -1.
  int code() const {
    if (exited())
      return WEXITSTATUS(status);
    if (status >= 0 && WIFSIGNALED(status))
      return 1000 + WTERMSIG(status);
    return -1;
  }
};

// Everything readable from descriptor until its end.
inline std::string KelBaxReadToEnd(int descriptor) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

class kelBaxTestChild {
public:
  using reportingBody = std::function<int(std::string &report)>;

  explicit kelBaxTestChild(const reportingBody &body, const kelBaxTestChildOptions &options = {}) {
    start(body, options);
  }
  explicit kelBaxTestChild(const std::function<int()> &body, const kelBaxTestChildOptions &options = {}) {
    start([&body](std::string &) { return body(); }, options);
  }
  kelBaxTestChild(const kelBaxTestChild &) = delete;
  kelBaxTestChild &operator=(const kelBaxTestChild &) = delete;
  ~kelBaxTestChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      reap(0);
    }
    closeAll();
  }

  // The child's process id, -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // The pseudo-terminal's master side (-1 without one), open as long as the object.
  int master() const { return master_; }

  // Whether the child has ended, without reaping it.
  bool hasEnded() const {
    siginfo_t ended{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid != 0;
  }

  // Collects the child's output and report until it closes them, then reaps it. Once only; the
  // pseudo-terminal stays open, for a look at what the child left on it.
  kelBaxTestChildResult wait() {
    collect();
    if (pid_ > 0)
      reap(0);
    return result_;
  }

private:
  void start(const reportingBody &body, const kelBaxTestChildOptions &options) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int back[2] = {-1, -1};
    const auto closeEnds = [&](std::initializer_list<int> ends) {
      for (int descriptor : ends)
        if (descriptor >= 0)
          close(descriptor);
    };
    // Written before the fork, the input waits in the pipe: no write can meet a child that ended.
    if (pipe2(back, O_CLOEXEC) != 0 || (options.input && pipe2(in, O_CLOEXEC) != 0) ||
        (options.captureOutput && pipe2(out, O_CLOEXEC) != 0) || (options.input && !writeAll(in[1], *options.input))) {
      closeEnds({in[0], in[1], out[0], out[1], back[0], back[1]});
      return;
    }
    std::fflush(nullptr);
    pid_ = options.pseudoTerminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
    if (pid_ == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (options.newSession)
        setsid();
      if (options.input)
        dup2(in[0], STDIN_FILENO);
      if (options.captureOutput)
        dup2(out[1], STDOUT_FILENO);
      // Only the copies on the standard descriptors stay open, or the input would never end.
      closeEnds({in[0], in[1], out[0], out[1], back[0]});
      if (options.fileSizeLimit != 0) {
        std::signal(SIGXFSZ, options.crashOnLimit ? SIG_DFL : SIG_IGN);
        const rlimit size{options.fileSizeLimit, options.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
          _exit(125);
      }
      std::string report;
      int result = 126;
      // An exception must not unwind into the test framework's copy in the child.
      try {
        result = body(report);
      } catch (...) {
      }
      std::fflush(nullptr);
      writeAll(back[1], report);
      _exit(result);
    }
    closeEnds({in[0], in[1], out[1], back[1]});
    if (pid_ < 0) {
      closeEnds({out[0], back[0]});
      return;
    }
    output_ = out[0];
    report_ = back[0];
  }

  static bool writeAll(int descriptor, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = write(descriptor, text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Reads output and report side by side, so that neither can fill up while the other is read.
  void collect() {
    while (output_ >= 0 || report_ >= 0) {
      pollfd entries[2] = {{output_, POLLIN, 0}, {report_, POLLIN, 0}};
      if (poll(entries, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      readSome(entries[0], output_, result_.output);
      readSome(entries[1], report_, result_.report);
    }
  }

  static void readSome(const pollfd &entry, int &descriptor, std::string &text) {
    if (descriptor < 0 || entry.revents == 0)
      return;
    char chunk[4096];
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      return;
    if (got <= 0) {
      close(descriptor);
      descriptor = -1;
      return;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }

  void reap(int flags) {
    int status = 0;
    rusage usage{};
    pid_t waited = -1;
    while ((waited = wait4(pid_, &status, flags, &usage)) < 0 && errno == EINTR) {
    }
    if (waited == pid_) {
      result_.status = status;
      result_.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    }
    pid_ = -1;
  }

  void closeAll() {
    for (int *descriptor : {&output_, &report_, &master_})
      if (*descriptor >= 0) {
        close(*descriptor);
        *descriptor = -1;
      }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int output_ = -1;
  int report_ = -1;
  kelBaxTestChildResult result_;
};

// Runs body in a child and waits for it.
inline kelBaxTestChildResult KelBaxTestRunInChild(const kelBaxTestChild::reportingBody &body,
                                                  const kelBaxTestChildOptions &options = {}) {
  return kelBaxTestChild(body, options).wait();
}
inline kelBaxTestChildResult KelBaxTestRunInChild(const std::function<int()> &body,
                                                  const kelBaxTestChildOptions &options = {}) {
  return kelBaxTestChild(body, options).wait();
}
