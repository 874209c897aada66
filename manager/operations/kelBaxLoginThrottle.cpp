#include "kelBaxLoginThrottle.h"

#include <unistd.h>

#include <vector>

#include "kelBaxAudit.h"
#include "kelBaxBuildSettings.h"
#include "kelBaxClock.h"
#include "kelBaxFailedLoginDelay.h"
#include "kelBaxFailedLoginRules.h"
#include "kelBaxRunPrivileges.h"

static_assert(kelBaxFailedLoginLimit >= 1 && kelBaxFailedLoginLimit <= 1000,
              "kelBaxFailedLoginLimit must be from 1 to 1000");
static_assert(kelBaxFailedLoginWindowSeconds >= 1 && kelBaxFailedLoginWindowSeconds <= 86400,
              "kelBaxFailedLoginWindowSeconds must be from 1 to 86400");

namespace {

std::string &chosenSource() {
  static std::string source;
  return source;
}

// time(), not the monotonic clock: the records outlive the run, and the tests set it.

} // namespace

void KelBaxSetLoginSource(std::string source) { chosenSource() = std::move(source); }

std::string KelBaxGetLoginSource() {
  if (!chosenSource().empty())
    return chosenSource();
  // The caller, as the run recorded him before it took the account's ids.
  return KelBaxLoginSourceOfUid(static_cast<std::uint64_t>(KelBaxCallerUid()));
}

kelBaxErrorType KelBaxCheckLoginThrottle(kelBaxStoreReading &store, bool *throttled) {
  if (throttled == nullptr)
    return kelBaxNullPointer;
  std::vector<kelBaxFailedLoginDataType> failures;
  if (const kelBaxErrorType code = store.failedLogins(&failures); code != kelBaxOk)
    return code;
  *throttled = KelBaxCountFailedLogins(failures, KelBaxGetLoginSource(), KelBaxNow(), kelBaxFailedLoginWindowSeconds) >=
               kelBaxFailedLoginLimit;
  return kelBaxOk;
}

kelBaxErrorType KelBaxRecordFailedLogin(kelBaxStoreChange &change) {
  const std::uint64_t at = KelBaxNow();
  // Only what counts is kept: the store holds at most the limit per source that failed lately.
  if (const kelBaxErrorType code = change.pruneFailedLogins(at, kelBaxFailedLoginWindowSeconds); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = change.addFailedLogin({KelBaxGetLoginSource(), at}); code != kelBaxOk)
    return code;
  const bool changed = KelBaxAuditHasCommitted();
  const kelBaxErrorType committed = change.commit();
  KelBaxAuditSetCommitted(changed);
  return committed;
}

kelBaxPasswordCheck::~kelBaxPasswordCheck() {
  // Only what begin() added: whatever else holds signals in the run (the store lock, say) may
  // have let go of its own meanwhile, and must not have them held again.
  if (held_)
    sigprocmask(SIG_UNBLOCK, &added_, nullptr);
}

void kelBaxPasswordCheck::begin() {
  if (held_)
    return;
  sigset_t waiting;
  sigemptyset(&waiting);
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&waiting, signal);
  sigset_t previous;
  held_ = sigprocmask(SIG_BLOCK, &waiting, &previous) == 0;
  sigemptyset(&added_);
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
    if (sigismember(&previous, signal) == 0)
      sigaddset(&added_, signal);
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

kelBaxErrorType kelBaxPasswordCheck::answerFailure(std::string_view typedNickname, kelBaxErrorType code) {
  begin();
  KelBaxAuditFailedLogin(typedNickname, code);
  KelBaxWaitFailedLoginDelayFrom(start_);
  return code;
}

kelBaxErrorType kelBaxPasswordCheck::answerThrottled(std::string_view typedNickname) {
  begin();
  KelBaxAuditThrottledLogin(typedNickname, KelBaxGetLoginSource());
  KelBaxWaitFailedLoginDelayFrom(start_);
  return kelBaxTooManyFailedLogins;
}

namespace {

// The run's source checked against its limit and, under it, one more failure recorded, in a login
// change of its own that is closed on return: the codes of the change and of the check; otherwise
// kelBaxOk, with throttled, and the record's code in recorded.
kelBaxErrorType countOneAttempt(const kelBaxConfigurationOptionsType &configuration, kelBaxPasswordCheck &check,
                                bool &throttled, kelBaxErrorType &recorded) {
  kelBaxStoreSession<kelBaxStoreChange> change;
  if (const kelBaxErrorType opened = KelBaxOpenLoginChange(configuration, KelBaxGetLoginSource(), &change);
      opened != kelBaxOk)
    return opened;
  check.begin();
  if (const kelBaxErrorType checked = KelBaxCheckLoginThrottle(*change, &throttled); checked != kelBaxOk)
    return checked;
  recorded = throttled ? kelBaxOk : KelBaxRecordFailedLogin(*change);
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxAnswerUncheckedLogin(const kelBaxConfigurationOptionsType *configuration,
                                           std::string_view typedNickname, kelBaxErrorType code) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  kelBaxPasswordCheck check;
  bool throttled = false;
  kelBaxErrorType recorded = kelBaxOk;
  if (const kelBaxErrorType counted = countOneAttempt(*configuration, check, throttled, recorded); counted != kelBaxOk)
    return counted;
  if (throttled)
    return check.answerThrottled(typedNickname);
  return check.answerFailure(typedNickname, recorded == kelBaxOk ? code : recorded);
}

kelBaxErrorType KelBaxCountAttempt(const kelBaxConfigurationOptionsType &configuration) {
  kelBaxPasswordCheck check;
  bool throttled = false;
  kelBaxErrorType recorded = kelBaxOk;
  if (const kelBaxErrorType counted = countOneAttempt(configuration, check, throttled, recorded); counted != kelBaxOk)
    return counted;
  return throttled ? check.answerThrottled("") : recorded;
}
