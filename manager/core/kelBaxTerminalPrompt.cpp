#include "kelBaxTerminalPrompt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "kelBaxDescriptor.h"

namespace {

// What the signal handler needs while echo is off. One prompt at a time: the program is
// single-threaded.
constexpr int restoredSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
constexpr std::size_t restoredSignalCount = sizeof restoredSignals / sizeof restoredSignals[0];

volatile sig_atomic_t promptActive = 0;
int promptTerminal = -1;
termios savedSettings{};
termios quietSettings{};
struct sigaction previousActions[restoredSignalCount] {};
bool installed[restoredSignalCount]{};

std::size_t signalIndex(int signalNumber) {
  for (std::size_t index = 0; index < restoredSignalCount; ++index)
    if (restoredSignals[index] == signalNumber)
      return index;
  return restoredSignalCount;
}

void onSignal(int signalNumber);

struct sigaction ourAction() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int other : restoredSignals)
    sigaddset(&action.sa_mask, other);
  action.sa_flags = 0;
  return action;
}

// Restores the terminal, lets the signal take its former course right here (termination, a stop,
// or the program's own handler), and, if the process goes on, silences the terminal again. Only
// async-signal-safe calls.
void onSignal(int signalNumber) {
  const int savedErrno = errno;
  const std::size_t index = signalIndex(signalNumber);
  if (promptActive != 0)
    tcsetattr(promptTerminal, TCSANOW, &savedSettings);
  if (index < restoredSignalCount) {
    sigaction(signalNumber, &previousActions[index], nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    // Still running: continued after a stop, or the former handler returned.
    sigprocmask(SIG_BLOCK, &only, nullptr);
    const struct sigaction action = ourAction();
    sigaction(signalNumber, &action, nullptr);
  }
  if (promptActive != 0)
    tcsetattr(promptTerminal, TCSAFLUSH, &quietSettings);
  errno = savedErrno;
}

void installHandlers() {
  const struct sigaction action = ourAction();
  for (std::size_t index = 0; index < restoredSignalCount; ++index) {
    installed[index] = false;
    struct sigaction current {};
    if (sigaction(restoredSignals[index], nullptr, &current) != 0)
      continue;
    // A signal the caller ignores (a background job's SIGINT, say) stays ignored.
    if (current.sa_handler == SIG_IGN)
      continue;
    if (sigaction(restoredSignals[index], &action, &previousActions[index]) == 0)
      installed[index] = true;
  }
}

void removeHandlers() {
  for (std::size_t index = 0; index < restoredSignalCount; ++index)
    if (installed[index]) {
      sigaction(restoredSignals[index], &previousActions[index], nullptr);
      installed[index] = false;
    }
}

// Reads up to the newline or the end of input, keeping at most maximumLength characters.
template <typename sinkType>
kelBaxPromptResultType readLine(int descriptor, std::size_t maximumLength, sinkType &sink) {
  bool anything = false;
  bool tooLong = false;
  bool failed = false;
  std::size_t kept = 0;
  char character = 0;
  for (;;) {
    const ssize_t got = read(descriptor, &character, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0)
      break;
    anything = true;
    if (character == '\n')
      break;
    if (tooLong)
      continue;
    if (kept >= maximumLength || !sink.append(character))
      tooLong = true;
    else
      ++kept;
  }
  KelBaxWipeMemory(&character, sizeof character);
  if (failed || tooLong || !anything)
    sink.clear();
  if (failed || !anything)
    return kelBaxPromptNoInput;
  return tooLong ? kelBaxPromptLineTooLong : kelBaxPromptLineRead;
}

struct stringSink {
  std::string &text;
  bool append(char character) {
    text.push_back(character);
    return true;
  }
  void clear() { text.clear(); }
};

} // namespace

kelBaxPromptResultType KelBaxPromptWithoutEcho(const char *prompt, std::size_t maximumLength, kelBaxSecret *result) {
  if (result == nullptr)
    return kelBaxPromptNoInput;
  result->clear();
  const std::string_view promptText = prompt == nullptr ? std::string_view() : std::string_view(prompt);
  maximumLength = std::min(maximumLength, kelBaxSecret::kelBaxCapacity);
  std::fflush(stdout);

  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    std::fwrite(promptText.data(), 1, promptText.size(), stdout);
    std::fflush(stdout);
    return readLine(STDIN_FILENO, maximumLength, *result);
  }

  termios settings{};
  if (tcgetattr(terminal, &settings) != 0) {
    close(terminal);
    return kelBaxPromptNoInput;
  }
  savedSettings = settings;
  quietSettings = settings;
  quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  promptTerminal = terminal;
  installHandlers();
  promptActive = 1;
  kelBaxPromptResultType status = kelBaxPromptNoInput;
  // Without echo off there is no reading: the password would show.
  if (tcsetattr(terminal, TCSAFLUSH, &quietSettings) == 0) {
    KelBaxWriteAll(terminal, promptText);
    status = readLine(terminal, maximumLength, *result);
    // The newline typed by the user was not echoed.
    KelBaxWriteAll(terminal, "\n");
  }
  tcsetattr(terminal, TCSANOW, &savedSettings);
  promptActive = 0;
  removeHandlers();
  promptTerminal = -1;
  close(terminal);
  return status;
}

kelBaxPromptResultType KelBaxReadStandardInputLine(std::size_t maximumLength, std::string *result) {
  if (result == nullptr)
    return kelBaxPromptNoInput;
  result->clear();
  stringSink sink{*result};
  return readLine(STDIN_FILENO, maximumLength, sink);
}
