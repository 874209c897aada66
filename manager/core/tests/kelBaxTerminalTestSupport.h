// Child processes with and without a controlling terminal, for the prompt tests.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "kelBaxDescriptor.h"

struct kelBaxChildOutcome {
  int status = -1;    // exit status, or 1000 + signal
  std::string output; // what the child wrote to standard output
  std::string report; // what the child's body put into its report
};

inline int KelBaxDecodeStatus(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 1000 + WTERMSIG(status);
  return -1;
}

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

// Runs body in a new session (so there is no controlling terminal) with input as its standard
// input and its standard output captured. body may fill report, which is handed back.
inline kelBaxChildOutcome KelBaxRunWithoutTerminal(const std::string &input,
                                                   const std::function<int(std::string &)> &body) {
  int in[2];
  int out[2];
  int back[2];
  kelBaxChildOutcome outcome;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(back) != 0)
    return outcome;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    close(back[0]);
    std::string report;
    const int result = body(report);
    std::fflush(stdout);
    KelBaxWriteAll(back[1], report);
    _exit(result);
  }
  close(in[0]);
  close(out[1]);
  close(back[1]);
  KelBaxWriteAll(in[1], input);
  close(in[1]);
  outcome.output = KelBaxReadToEnd(out[0]);
  outcome.report = KelBaxReadToEnd(back[0]);
  close(out[0]);
  close(back[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child)
    outcome.status = KelBaxDecodeStatus(status);
  return outcome;
}

// Reads from descriptor until text has appeared (true) or a generous bound has passed (false);
// everything read is appended to seen.
inline bool KelBaxReadUntil(int descriptor, const std::string &text, std::string &seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      return false;
    char chunk[256];
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got <= 0)
      return false;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Whether the terminal behind a pseudo-terminal master echoes input.
inline bool KelBaxTerminalEchoes(int master) {
  termios settings{};
  return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Waits, within a generous bound, until the terminal's echo is in the wanted state.
inline bool KelBaxWaitForEcho(int master, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (KelBaxTerminalEchoes(master) != wanted) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    usleep(2000);
  }
  return true;
}
