/*
 * Checks how long a failed login is made to wait, how signals behave around an attempt, and how
 * text is reduced to an audit field. The delay tests set the environment variable through a scoped
 * guard, so the value holds for one test body and the earlier state comes back afterwards. The
 * wait tests time real calls on the steady clock. The signal tests install their own handler, look
 * at when it runs, and then put the earlier handler or mask back.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxFailedLoginDelay.h"
#include "kelBaxLoginThrottle.h"

namespace {

// Sets the variable for one test and puts back what the suite runs with.
class delayVariable {
public:
  explicit delayVariable(const char *value) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may no longer be good after setenv or unsetenv.
    if (const char *old = std::getenv(kelBaxFailedLoginDelayVariable); old != nullptr)
      saved_ = old;
    if (value == nullptr)
      unsetenv(kelBaxFailedLoginDelayVariable);
    else
      setenv(kelBaxFailedLoginDelayVariable, value, 1);
  }
  ~delayVariable() {
    // No saved value means the variable was not set at all, which is different from set but empty,
    // so it is removed again.
    if (saved_)
      setenv(kelBaxFailedLoginDelayVariable, saved_->c_str(), 1);
    else
      unsetenv(kelBaxFailedLoginDelayVariable);
  }

private:
  std::optional<std::string> saved_;
};

struct delayCase {
  // Null stands for a variable that is not set.
  const char *value;
  std::uint64_t expected;
};

class kelBaxFailedLoginDelayTest : public testing::TestWithParam<delayCase> {};

// The test build's delay is the default one, longer than every shortened value here.
static_assert(kelBaxFailedLoginDelayMilliseconds > 150);

TEST_P(kelBaxFailedLoginDelayTest, OnlyAShorterWellFormedValueReplacesTheBuiltDelay) {
  const delayVariable variable(GetParam().value);
  EXPECT_EQ(KelBaxGetFailedLoginDelayMilliseconds(), GetParam().expected);
}

constexpr std::uint64_t built = kelBaxFailedLoginDelayMilliseconds;
// Defined before the table that points into it.
const std::string justLonger = std::to_string(built + 1);

// The values cover both sides of the limit: 150 is taken as it is, leading zeros change nothing, 0
// gives no delay, and one millisecond above the built delay already gives the built one. The table
// holds only the pointer of justLonger, so that string has to outlive the tests.
INSTANTIATE_TEST_SUITE_P(Values, kelBaxFailedLoginDelayTest,
                         testing::Values(delayCase{nullptr, built}, delayCase{"", built}, delayCase{"0", 0},
                                         delayCase{"150", 150}, delayCase{"000150", 150},
                                         // Never longer than the build's.
                                         delayCase{"999999999", built}, delayCase{justLonger.c_str(), built},
                                         // Not a number of milliseconds: the built delay.
                                         delayCase{"1234567890", built}, delayCase{"-5", built},
                                         delayCase{"12a", built}, delayCase{" 10", built}, delayCase{"1e2", built}));

// It does nothing, but it has to be a real handler: an ignored signal would not interrupt a sleep,
// and the default action of SIGALRM would end the process.
void onAlarm(int) {}

TEST(kelBaxFailedLoginWait, ACaughtSignalDoesNotCutTheWaitShort) {
  const delayVariable variable("150");
  struct sigaction caught {};
  caught.sa_handler = onAlarm;
  sigemptyset(&caught.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &caught, &previous), 0);
  // Every 10 ms, so that a sleep that gives up on the first interruption ends far too early.
  itimerval every10ms{{0, 10000}, {0, 10000}};
  // A wait of 150 ms meets about fifteen of these alarms, so the wait has to go on with the
  // remaining time after each one.
  ASSERT_EQ(setitimer(ITIMER_REAL, &every10ms, nullptr), 0);
  const auto started = std::chrono::steady_clock::now();
  KelBaxWaitFailedLoginDelay();
  const auto waited = std::chrono::steady_clock::now() - started;
  // A zero interval and value disarm the timer. This comes before the old handler is put back,
  // since a late SIGALRM could otherwise meet the default action and end the test run.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
}

TEST(kelBaxFailedLoginWait, AnswerHandsTheCodeBackAfterTheWait) {
  const delayVariable variable("30");
  const auto started = std::chrono::steady_clock::now();
  kelBaxPasswordCheck check;
  check.begin();
  EXPECT_EQ(check.answerFailure("ana.silva", kelBaxIncorrectPassword), kelBaxIncorrectPassword);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
  const auto again = std::chrono::steady_clock::now();
  // This attempt never calls begin(), and the throttled answer still has to take the full delay.
  kelBaxPasswordCheck throttled;
  EXPECT_EQ(throttled.answerThrottled("ana.silva"), kelBaxTooManyFailedLogins);
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(30));
}

TEST(kelBaxFailedLoginWait, TheWaitCountsFromTheStartOfTheAttempt) {
  const delayVariable variable("200");
  timespec start{};
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &start), 0);
  // Most of the delay already spent (on a password check, say): only the rest is waited.
  start.tv_sec -= 1;
  // The start lies one second back, more than the 200 ms delay, so nothing is left to wait. The
  // limit of 150 ms leaves room for a slow machine and still tells this from a full wait.
  const auto started = std::chrono::steady_clock::now();
  KelBaxWaitFailedLoginDelayFrom(start);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  // With a fresh start the full delay is due. The time is still measured from the earlier point,
  // which can only make it longer, so the lower bound holds.
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &start), 0);
  KelBaxWaitFailedLoginDelayFrom(start);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
}

volatile sig_atomic_t caughtSignal = 0;
void onCaught(int number) { caughtSignal = number; }

class kelBaxPasswordCheckSignalTest : public testing::TestWithParam<int> {};

TEST_P(kelBaxPasswordCheckSignalTest, ASignalOfTheCallerWaitsUntilTheAttemptIsOver) {
  const int number = GetParam();
  struct sigaction caught {};
  caught.sa_handler = onCaught;
  sigemptyset(&caught.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(number, &caught, &previous), 0);
  caughtSignal = 0;
  {
    // The inner block ends the attempt: the destructor of check is what lets the held signal
    // through.
    kelBaxPasswordCheck check;
    check.begin();
    // Were the signal not blocked, raise would return only after the handler had run, so a zero
    // right after it shows that the signal is held.
    ASSERT_EQ(raise(number), 0);
    EXPECT_EQ(caughtSignal, 0);
  }
  // Pending until then, and delivered as the attempt ends.
  EXPECT_EQ(caughtSignal, number);
  // Before begin() nothing waits.
  caughtSignal = 0;
  {
    kelBaxPasswordCheck check;
    ASSERT_EQ(raise(number), 0);
    EXPECT_EQ(caughtSignal, number);
  }
  sigaction(number, &previous, nullptr);
}

// The end of an attempt must bring back the mask found at begin() and not simply unblock its
// signals: SIGHUP was blocked by the caller and has to stay so.
TEST(kelBaxPasswordCheckSignals, ASignalHeldBeforeStaysHeld) {
  sigset_t hangUp;
  sigemptyset(&hangUp);
  sigaddset(&hangUp, SIGHUP);
  sigset_t previous;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &hangUp, &previous), 0);
  {
    kelBaxPasswordCheck check;
    check.begin();
  }
  sigset_t now;
  // With a null set the call changes nothing and only reports the current mask.
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGHUP), 1);
  // Compared with the earlier mask instead of zero, because the test run itself may have been
  // started with SIGINT blocked.
  EXPECT_EQ(sigismember(&now, SIGINT), sigismember(&previous, SIGINT));
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// By default each of these ends or stops the process, so the test needs its handler in place
// before it raises one.
INSTANTIATE_TEST_SUITE_P(CallerSignals, kelBaxPasswordCheckSignalTest,
                         testing::Values(SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU));

struct fieldCase {
  std::string value;
  std::string field;
};

class kelBaxAuditFieldTest : public testing::TestWithParam<fieldCase> {};

TEST_P(kelBaxAuditFieldTest, AFieldIsOnePrintableWordOfAtMost32Characters) {
  EXPECT_EQ(KelBaxAuditField(GetParam().value), GetParam().field);
}

// Replacement goes byte by byte: the two bytes of the accented letter and the delete character
// give three question marks. An empty value becomes a dash, so the field is still a word. The
// explicit length 3 keeps the zero byte inside the string.
INSTANTIATE_TEST_SUITE_P(Values, kelBaxAuditFieldTest,
                         testing::Values(fieldCase{"", "-"}, fieldCase{"ana.silva", "ana.silva"},
                                         fieldCase{"a b=c\td\ne", "a?b?c?d?e"},
                                         fieldCase{std::string("x\0y", 3), "x?y"},
                                         // UTF-8 and the delete character are no plain ASCII.
                                         fieldCase{"jos\xc3\xa9\x7f", "jos???"},
                                         fieldCase{std::string(40, 'n'), std::string(32, 'n')}));

} // namespace
