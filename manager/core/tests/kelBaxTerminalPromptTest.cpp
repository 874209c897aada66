/*
 * Checks a password prompt from outside, by running it in a child process on a pseudo-terminal and
 * playing the user at the master end. The fixture starts the child; a test waits for the prompt
 * text, types or sends a signal, then looks at the child's report, its status or the echo. The
 * prompt text is the cue that echo is already off, so typing has to wait for it. Stopping and
 * continuing need a small job-control shell, and the last tests feed lines through standard input
 * with no terminal.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "kelBaxDescriptor.h"
#include "kelBaxTerminalPrompt.h"
#include "kelBaxTerminalTestSupport.h"

namespace {

const char prompt[] = "Secret please: ";

// "<result>:<secret>:<echo after>", written by the prompting child to report back.
std::string describe(kelBaxPromptResultType result, const kelBaxSecret &secret) {
  termios settings{};
  const bool echoes = tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  return std::to_string(result) + ":" + std::string(secret.view()) + ":" + (echoes ? "echo" : "silent");
}

// A child on a fresh pseudo-terminal, which is its controlling terminal.
class kelBaxTerminalPromptTest : public ::testing::Test {
protected:
  void start(const std::function<void()> &beforePrompt = [] {}) {
    kelBaxTestChildOptions options;
    options.pseudoTerminal = true;
    child_.emplace(
        [&](std::string &report) {
          beforePrompt();
          kelBaxSecret secret;
          const kelBaxPromptResultType result = KelBaxPromptWithoutEcho(prompt, 32, &secret);
          report = describe(result, secret);
          return 0;
        },
        options);
    ASSERT_GE(child_->pid(), 0);
    master_ = child_->master();
  }

  // Waits for the child once: its report, and its decoded status.
  const kelBaxTestChildResult &finished() {
    // Keeping the outcome lets report() and finish() be called in either order.
    if (!outcome_)
      outcome_ = child_->wait();
    return *outcome_;
  }
  int finish() { return finished().code(); }
  std::string report() { return finished().report; }

  std::optional<kelBaxTestChild> child_;
  std::optional<kelBaxTestChildResult> outcome_;
  int master_ = -1;
  std::string seen_;
};

TEST_F(kelBaxTerminalPromptTest, ReadsWithoutEchoAndRestoresTheTerminal) {
  start();
  ASSERT_TRUE(KelBaxReadUntil(master_, prompt, seen_)) << seen_;
  EXPECT_FALSE(KelBaxTerminalEchoes(master_));
  ASSERT_TRUE(KelBaxWriteAll(master_, "hunter22\n"));
  EXPECT_EQ(report(), "0:hunter22:echo");
  EXPECT_EQ(finish(), 0);
  // This text never comes, so the call drains the terminal until reading fails or the time runs
  // out. Without it an echoed secret could still be unread when seen_ is searched.
  KelBaxReadUntil(master_, "never printed", seen_);
  EXPECT_EQ(seen_.find("hunter22"), std::string::npos) << "the typed password was echoed: " << seen_;
}

TEST_F(kelBaxTerminalPromptTest, RefusesALineLongerThanTheField) {
  start();
  ASSERT_TRUE(KelBaxReadUntil(master_, prompt, seen_));
  // One character over the limit of 32 gives result 1 and an empty secret, not a shortened one.
  ASSERT_TRUE(KelBaxWriteAll(master_, std::string(33, 'a') + "\n"));
  EXPECT_EQ(report(), "1::echo");
  EXPECT_EQ(finish(), 0);
}

struct signalCase {
  int signalNumber;
  // Sent as the terminal's interrupt or quit character when set, else with kill.
  char typed;
};

void PrintTo(const signalCase &c, std::ostream *out) { *out << "signal " << c.signalNumber; }

class kelBaxTerminalPromptSignalTest : public kelBaxTerminalPromptTest,
                                       public ::testing::WithParamInterface<signalCase> {};

TEST_P(kelBaxTerminalPromptSignalTest, RestoresEchoAndDiesOfTheSignal) {
  const signalCase &c = GetParam();
  start();
  ASSERT_TRUE(KelBaxReadUntil(master_, prompt, seen_));
  ASSERT_FALSE(KelBaxTerminalEchoes(master_));
  // A typed character becomes a signal only if the prompt has left the terminal's signal
  // characters enabled; kill does not depend on the terminal.
  if (c.typed != 0)
    ASSERT_TRUE(KelBaxWriteAll(master_, std::string(1, c.typed)));
  else
    ASSERT_EQ(kill(child_->pid(), c.signalNumber), 0);
  // Death by a signal is expected as 1000 plus its number, so SIGINT, number 2, gives 1002.
  EXPECT_EQ(finish(), 1000 + c.signalNumber) << "the signal takes its usual course";
  EXPECT_TRUE(KelBaxTerminalEchoes(master_)) << "echo was left off";
}

INSTANTIATE_TEST_SUITE_P(Signals, kelBaxTerminalPromptSignalTest,
                         ::testing::Values(signalCase{SIGINT, '\x03'}, signalCase{SIGQUIT, '\x1c'},
                                           signalCase{SIGTERM, 0}, signalCase{SIGHUP, 0}));

TEST_F(kelBaxTerminalPromptTest, IgnoredInterruptStaysIgnored) {
  // The child ignores SIGINT before it prompts. A prompt that took the signal over regardless
  // would end here instead of reading the line typed afterwards.
  start([] { signal(SIGINT, SIG_IGN); });
  ASSERT_TRUE(KelBaxReadUntil(master_, prompt, seen_));
  ASSERT_EQ(kill(child_->pid(), SIGINT), 0);
  ASSERT_TRUE(KelBaxWriteAll(master_, "hunter22\n"));
  EXPECT_EQ(report(), "0:hunter22:echo");
  EXPECT_EQ(finish(), 0);
}

// Job control needs a process group that is not orphaned: the session leader on the terminal acts
// as a small shell, and the prompt runs in a child placed in the foreground.
TEST(kelBaxTerminalPromptStop, StopRestoresEchoAndContinuingSilencesItAgain) {
  int toShell[2];
  int fromShell[2];
  // The prompting job is a grandchild that shares no memory with the shell, so its report needs a
  // pipe of its own.
  int report[2];
  ASSERT_EQ(pipe(toShell), 0);
  ASSERT_EQ(pipe(fromShell), 0);
  ASSERT_EQ(pipe(report), 0);
  kelBaxTestChildOptions onTerminal;
  onTerminal.pseudoTerminal = true;
  kelBaxTestChild shell(
      [&] {
        // With the job in the foreground the shell is in the background, where its second
        // tcsetpgrp would stop it with SIGTTOU if that were not ignored.
        signal(SIGTTOU, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
          // Job and shell both set the group, so it exists whichever of them runs first after the
          // fork.
          setpgid(0, 0);
          // The prompt must start in the foreground to change the terminal, so the job waits for
          // it, at most 10000 pauses of a millisecond, about ten seconds.
          for (int tries = 0; tcgetpgrp(STDIN_FILENO) != getpid() && tries < 10000; ++tries)
            usleep(1000);
          signal(SIGTTOU, SIG_DFL);
          kelBaxSecret secret;
          const kelBaxPromptResultType result = KelBaxPromptWithoutEcho(prompt, 32, &secret);
          KelBaxWriteAll(report[1], describe(result, secret));
          _exit(0);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        int status = 0;
        // WUNTRACED makes waitpid return when the job stops; otherwise the shell would go on
        // waiting for its exit.
        if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) {
          KelBaxWriteAll(fromShell[1], "X");
          return 3;
        }
        KelBaxWriteAll(fromShell[1], "S");
        char go = 0;
        if (read(toShell[0], &go, 1) != 1)
          return 4;
        // The foreground comes first and SIGCONT second, so that the prompt may change the
        // terminal as soon as it wakes.
        tcsetpgrp(STDIN_FILENO, job);
        kill(-job, SIGCONT);
        if (waitpid(job, &status, 0) != job)
          return 5;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 6;
      },
      onTerminal);
  ASSERT_GE(shell.pid(), 0);
  const int master = shell.master();
  // The test gives up its copies of the shell's ends; with its own write end open, reading
  // report[0] to the end would never finish.
  close(toShell[0]);
  close(fromShell[1]);
  close(report[1]);
  std::string seen;
  ASSERT_TRUE(KelBaxReadUntil(master, prompt, seen)) << seen;
  EXPECT_FALSE(KelBaxTerminalEchoes(master));
  ASSERT_TRUE(KelBaxWriteAll(master, "\x1a"));
  std::string stopped;
  ASSERT_TRUE(KelBaxReadUntil(fromShell[0], "S", stopped)) << "the job did not stop: " << stopped;
  EXPECT_TRUE(KelBaxTerminalEchoes(master)) << "echo was left off while stopped";
  ASSERT_TRUE(KelBaxWriteAll(toShell[1], "c"));
  // The job wakes at its own pace, so the test polls before it types the secret.
  EXPECT_TRUE(KelBaxWaitForEcho(master, false)) << "echo stayed on after continuing";
  ASSERT_TRUE(KelBaxWriteAll(master, "hunter22\n"));
  EXPECT_EQ(KelBaxReadToEnd(report[0]), "0:hunter22:echo");
  close(toShell[1]);
  close(fromShell[0]);
  close(report[0]);
  EXPECT_EQ(shell.wait().code(), 0);
}

TEST(kelBaxPromptWithoutEcho, WithoutTerminalReadsStandardInput) {
  const kelBaxTestChildResult outcome = KelBaxRunWithoutTerminal("hunter22\nnext\n", [](std::string &report) {
    kelBaxSecret secret;
    const kelBaxPromptResultType result = KelBaxPromptWithoutEcho(prompt, 32, &secret);
    std::string rest;
    // The second line must still be there for this read, so the prompt may not consume input
    // beyond its own line.
    KelBaxReadStandardInputLine(32, &rest);
    report = std::to_string(result) + ":" + std::string(secret.view()) + ":" + rest;
    return 0;
  });
  EXPECT_EQ(outcome.code(), 0);
  EXPECT_EQ(outcome.output, prompt);
  EXPECT_EQ(outcome.report, "0:hunter22:next") << "only one line is taken";
}

struct lineCase {
  std::string input;
  std::string expected;
};

void PrintTo(const lineCase &c, std::ostream *out) { KelBaxPrintCaseText(c.expected, out); }

class kelBaxStandardInputLineTest : public ::testing::TestWithParam<lineCase> {};

// Each case reads two lines of at most 8 characters: "<result>:<text>" each.
TEST_P(kelBaxStandardInputLineTest, ReadsOneLineAtATime) {
  const lineCase &c = GetParam();
  const kelBaxTestChildResult outcome = KelBaxRunWithoutTerminal(c.input, [](std::string &report) {
    for (int line = 0; line < 2; ++line) {
      kelBaxSecret secret;
      const kelBaxPromptResultType result = KelBaxPromptWithoutEcho("", 8, &secret);
      report += std::to_string(result) + ":" + std::string(secret.view()) + ";";
    }
    return 0;
  });
  EXPECT_EQ(outcome.code(), 0);
  EXPECT_EQ(outcome.report, c.expected);
}

// Eight characters just fit; nine give 1, and the rest of a long line is dropped so that the next
// read gets "ok". An empty line is a valid empty secret, a last line needs no newline, and 2 marks
// the end of input.
INSTANTIATE_TEST_SUITE_P(Inputs, kelBaxStandardInputLineTest,
                         ::testing::Values(lineCase{"abc\ndef\n", "0:abc;0:def;"},
                                           lineCase{"abcdefgh\n", "0:abcdefgh;2:;"},
                                           lineCase{"abcdefghi\nok\n", "1:;0:ok;"},
                                           lineCase{std::string(5000, 'x') + "\nok\n", "1:;0:ok;"},
                                           lineCase{"\nlast", "0:;0:last;"}, lineCase{"", "2:;2:;"}));

} // namespace
