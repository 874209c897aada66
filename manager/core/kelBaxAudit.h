// The audit trail: one syslog record (facility authpriv, as the host's own account tools use) for
// every change a run commits, every failed login and every refusal for rights. A record holds
// nicknames, numbers and the command's name, never a password of any kind.
//
// Record texts (the ident is the program's name, with its process id):
//   change command=<name> actor=<nickname> account=<nickname> uid=<real uid> result=<code>
//   failed-login command=<name> nickname=<as typed> uid=<real uid> result=<code>
//   refused command=<name> actor=<nickname> account=<nickname> uid=<real uid> result=44
//   throttled command=<name> nickname=<as typed> uid=<real uid> source=<source> result=73
//   session command=<name> actor=<nickname> uid=<real uid> source=<source> event=start|end
// A value that is empty or unknown is "-"; every value is cut to 32 characters and anything but
// printable ASCII without blanks and "=" becomes "?", so that a record stays one line of fields.
#pragma once

#include <string>
#include <string_view>

#include "kelBaxErrors.h"

// Opens the log for the run under program (kept for the life of the process, as openlog wants it)
// and names the command its records are about. Records before this carry the name the process
// was started under and no command.
void KelBaxBeginAudit(const char *program, std::string_view command);

// The nickname that has proved its password (or, for an invitation, its temporary password).
void KelBaxAuditSetActor(std::string_view nickname);

// Called by the store transaction each time a commit has made its changes durable.
void KelBaxAuditNoteCommit();

// Whether a commit has been noted so far, and putting that back: the failed-login count's own
// commit is no change to the accounts (kelBaxLoginThrottle.h).
bool KelBaxAuditHasCommitted();
void KelBaxAuditSetCommitted(bool committed);

// A login that failed: wrong or unknown credentials, with the nickname as it was typed.
void KelBaxAuditFailedLogin(std::string_view typedNickname, kelBaxErrorType code);

// An attempt refused unchecked because its source has failed too often (kelBaxLoginThrottle.h).
void KelBaxAuditThrottledLogin(std::string_view typedNickname, std::string_view source);

// A web session started (a sign-in) or ended (a sign-out) for nickname from source: who was signed in
// when is as much the trail's business as what changed.
void KelBaxAuditSession(std::string_view nickname, std::string_view source, bool started);

// The end of the run, with its result and the account it acted on: the change record when the run
// committed anything, the refusal record when the result is kelBaxPermissionDenied (44).
void KelBaxEndAudit(kelBaxErrorType result, std::string_view account);

// The text of one field as a record holds it (exposed for the tests of the format).
std::string KelBaxAuditField(std::string_view value);
