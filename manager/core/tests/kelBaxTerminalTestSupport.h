// Child processes with and without a controlling terminal, for the prompt tests.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "kelBaxDescriptor.h"
#include "kelBaxTestChild.h"

// Runs body in a new session (so there is no controlling terminal) with input as its standard
// input and its standard output captured. body may fill its report, which is handed back.
inline kelBaxTestChildResult KelBaxRunWithoutTerminal(const std::string &input,
                                                      const kelBaxTestChild::reportingBody &body) {
  kelBaxTestChildOptions options;
  options.newSession = true;
  options.captureOutput = true;
  options.input = input;
  return KelBaxTestRunInChild(body, options);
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
