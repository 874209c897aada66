#include "kelBaxAudit.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

#include "kelBaxRunPrivileges.h"

namespace {

// The field length of nicknames and names.
constexpr std::size_t maximumFieldLength = 32;

// One run, one command: what the records of the run share. Nothing is threaded.
struct auditRunType {
  std::string command;
  std::string actor;
  bool committed = false;
};

auditRunType &run() {
  static auditRunType state;
  return state;
}

// The caller's, as the run started: a privileged run's real id becomes the account's later.
std::string uidField() { return std::to_string(static_cast<unsigned long long>(KelBaxCallerUid())); }

void writeRecord(int severity, const std::string &text) {
  // The text is data, never a format.
  syslog(LOG_AUTHPRIV | severity, "%s", text.c_str());
}

} // namespace

std::string KelBaxAuditField(std::string_view value) {
  if (value.empty())
    return "-";
  std::string field;
  for (const char character : value.substr(0, maximumFieldLength))
    field += character > ' ' && character < 0x7f && character != '=' ? character : '?';
  return field;
}

void KelBaxBeginAudit(const char *program, std::string_view command) {
  // No LOG_CONS: a run must never write its records to a terminal; without a log they are lost.
  openlog(program, LOG_PID, LOG_AUTHPRIV);
  run().command = KelBaxAuditField(command);
}

void KelBaxAuditSetActor(std::string_view nickname) { run().actor = std::string(nickname); }

void KelBaxAuditNoteCommit() { run().committed = true; }

bool KelBaxAuditHasCommitted() { return run().committed; }

void KelBaxAuditSetCommitted(bool committed) { run().committed = committed; }

void KelBaxAuditFailedLogin(std::string_view typedNickname, kelBaxErrorType code) {
  writeRecord(LOG_WARNING, "failed-login command=" + KelBaxAuditField(run().command) +
                               " nickname=" + KelBaxAuditField(typedNickname) + " uid=" + uidField() +
                               " result=" + std::to_string(code));
}

void KelBaxAuditThrottledLogin(std::string_view typedNickname, std::string_view source) {
  writeRecord(LOG_WARNING, "throttled command=" + KelBaxAuditField(run().command) +
                               " nickname=" + KelBaxAuditField(typedNickname) + " uid=" + uidField() + " source=" +
                               KelBaxAuditField(source) + " result=" + std::to_string(kelBaxTooManyFailedLogins));
}

void KelBaxAuditSession(std::string_view nickname, std::string_view source, bool started) {
  writeRecord(LOG_INFO, "session command=" + KelBaxAuditField(run().command) + " actor=" + KelBaxAuditField(nickname) +
                            " uid=" + uidField() + " source=" + KelBaxAuditField(source) +
                            (started ? " event=start" : " event=end"));
}

void KelBaxEndAudit(kelBaxErrorType result, std::string_view account) {
  const auditRunType &state = run();
  const std::string fields = "command=" + KelBaxAuditField(state.command) + " actor=" + KelBaxAuditField(state.actor) +
                             " account=" + KelBaxAuditField(account) + " uid=" + uidField() +
                             " result=" + std::to_string(result);
  if (state.committed)
    writeRecord(LOG_NOTICE, "change " + fields);
  if (result == kelBaxPermissionDenied)
    writeRecord(LOG_WARNING, "refused " + fields);
}
