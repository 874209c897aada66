// Guessing bounded per source: a password check that fails is counted (kelBaxFailedLogins.h)
// before its answer can be seen, and a source with kelBaxFailedLoginLimit failures inside the last
// kelBaxFailedLoginWindowSeconds has every further attempt refused, unchecked, after the same
// failed-login wait. A login that succeeds writes nothing.
//
// An attempt, in a login change of the store (KelBaxOpenLoginChange for the run's source):
//
//   kelBaxPasswordCheck check;
//   code = KelBaxCheckLoginThrottle(change, &throttled);
//   check.begin();                          // the caller's signals wait from here
//   if (throttled) ... return check.answerThrottled(nickname);    // once the change is closed
//   ... check the password ...
//   on failure: KelBaxRecordFailedLogin(change), then, the change closed,
//   return check.answerFailure(nickname, code);
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"
#include "kelBaxStore.h"

// The source of this run's attempts: a web page names its client's; otherwise the caller's real uid.
void KelBaxSetLoginSource(std::string source);
std::string KelBaxGetLoginSource();

// Whether the run's source has its limit of failures counting now; the codes of the store's read
// (34 for a damaged record: no attempt is let through it).
kelBaxErrorType KelBaxCheckLoginThrottle(kelBaxStoreReading &store, bool *throttled);
// Stages the failures that still count and one more of the run's source, now, and commits the
// change: the failure is durable when it returns kelBaxOk. The codes of the stages and the commit.
kelBaxErrorType KelBaxRecordFailedLogin(kelBaxStoreChange &change);

// One attempt whose answer must not be seen early. From begin() until the object goes, the signals
// a caller or his terminal can still send (SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN,
// SIGTTOU) wait: a hang-up, Ctrl-C or Ctrl-Z takes effect only once the failure is recorded and the
// wait is over. SIGKILL and SIGSTOP cannot wait, which is why a privileged run gives its caller no
// right to send them.
class kelBaxPasswordCheck {
public:
  kelBaxPasswordCheck() = default;
  kelBaxPasswordCheck(const kelBaxPasswordCheck &) = delete;
  kelBaxPasswordCheck &operator=(const kelBaxPasswordCheck &) = delete;
  ~kelBaxPasswordCheck();

  // Holds the signals and starts the failed-login wait's clock. Again: nothing more.
  void begin();

  // The audit's failed-login record, then the rest of the wait since begin(); code unchanged.
  kelBaxErrorType answerFailure(std::string_view typedNickname, kelBaxErrorType code);

  // The audit's throttled record, then the rest of the wait; kelBaxTooManyFailedLogins (73).
  kelBaxErrorType answerThrottled(std::string_view typedNickname);

private:
  bool held_ = false;
  // The signals begin() held that were not held already.
  sigset_t added_{};
  timespec start_{};
};

// An attempt that fails without a password to check (code: an unknown nickname, say), answered as
// a wrong password is: in a login change of its own, a throttled source gets 73; any other has the
// failure recorded and gets code; both after the wait. The codes of the change, of the check and
// of the record come first.
kelBaxErrorType KelBaxAnswerUncheckedLogin(const kelBaxConfigurationOptionsType *configuration,
                                           std::string_view typedNickname, kelBaxErrorType code);

// One attempt of the run's source at something that is not a login but must not be repeated at will
// (asking for an account): in a login change of its own, a throttled source gets 73 after the
// failed-login wait; any other has the attempt recorded as a failure and gets kelBaxOk (or the
// record's code) at once. The codes of the change and of the check come first.
kelBaxErrorType KelBaxCountAttempt(const kelBaxConfigurationOptionsType &configuration);
