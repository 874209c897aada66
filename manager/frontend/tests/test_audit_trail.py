"""The audit trail of kelBax: every change a command commits, every failed login and every refusal for
rights leaves one syslog record (facility authpriv, ident kelBax), and no record holds a password or
a temporary password. The records are caught on the test's own socket (audit_support)."""

import os
import re
import signal
import subprocess

import pytest

from audit_support import AUTHPRIV, AuditLog, can_catch_records
from conftest import Result, binary, error_line

reason = can_catch_records()
if reason:
    pytest.skip(reason, allow_module_level=True)

UID = os.getuid()
ANA = ("ana.silva", "Ana.Audit.1")
BRUNO = ("bruno.costa", "Bruno.Audit.2")
CARLA_PASSWORD = "Carla.Audit.3"
DAVI_PASSWORD = "Davi.Audit.4"
EVA_PASSWORD = "Eva.Audit.5"
BRUNO_NEW = "Bruno.Audit.6"
WRONG = "Wrong.Guess.7"

TEMPORARY = re.compile(r"Your temp(?:orary)? password is:?\s+([A-Za-z0-9!.]{16})")
KEY = re.compile(r"kelBax -c user=\S+ key=([A-Za-z0-9./]+)")
LOG_NOTICE, LOG_WARNING = 5, 4


@pytest.fixture
def log(tmp_path):
    caught = AuditLog(tmp_path / "audit")
    yield caught
    caught.close()


def audited(kelbax, log, *arguments, lines=(), environment=None):
    """One run with its prompts answered from standard input; its Result and its records."""
    done = subprocess.run(log.command(binary(), *arguments), cwd=kelbax.directory,
                          input="".join(f"{line}\n" for line in lines).encode("ascii"),
                          capture_output=True, timeout=60, start_new_session=True,
                          env=environment or os.environ)
    result = Result(done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
                    done.stderr.decode("utf-8", "surrogateescape"))
    assert result.stderr == "", result.stderr
    records = log.records()
    for record in records:
        assert (record.ident, record.facility) == ("kelBax", AUTHPRIV), record.raw
    return result, records


def person(name, email, *extra):
    return [f"username={name}", f"confirm-username={name}", f"email={email}", f"confirm-email={email}", *extra]


def mailed(mail, pattern):
    return pattern.search(mail.messages()[-1].data.decode("latin-1")).group(1)


def change(command, actor, account, result=0):
    return (LOG_NOTICE, f"change command={command} actor={actor} account={account} uid={UID} result={result}")


def test_every_command_that_changes_the_data_leaves_one_record_and_no_password(kelbax, mail, log):
    kelbax.write_configuration()
    kelbax.data_directory.mkdir(parents=True, exist_ok=True)
    secrets = [ANA[1], BRUNO[1], CARLA_PASSWORD, DAVI_PASSWORD, EVA_PASSWORD, BRUNO_NEW]
    everything = []

    def step(expected, *arguments, lines=()):
        done, records = audited(kelbax, log, *arguments, lines=lines)
        assert done.status == 0, (arguments, done.stdout)
        everything.extend(records)
        assert [(record.priority & 7, record.text) for record in records] == [expected], arguments
        return done

    step(change("Configure", "-", "ana.silva"), "-C", *person("Ana Maria Silva", "ana@example.org"),
         lines=[ANA[1], ANA[1]])
    step(change("add", "ana.silva", "bruno.costa"), "-a",
         *person("Bruno Alves Costa", "bruno@example.org", "profile=2"), lines=[*ANA, BRUNO[1], BRUNO[1]])
    step(change("invite", "ana.silva", "carla.dias"), "-i",
         *person("Carla Souza Dias", "carla@example.org", "profile=3"), lines=ANA)
    temporary = mailed(mail, TEMPORARY)
    secrets.append(temporary)
    step(change("accept", "carla.dias", "carla.dias"), "-t", "user=carla.dias",
         lines=[temporary, CARLA_PASSWORD, CARLA_PASSWORD])
    step(change("invite", "ana.silva", "dora.vieira"), "-i",
         *person("Dora Lima Vieira", "dora@example.org", "profile=3"), lines=ANA)
    temporary = mailed(mail, TEMPORARY)
    secrets.append(temporary)
    step(change("reject", "dora.vieira", "dora.vieira"), "-j", "user=dora.vieira", lines=[temporary])
    step(change("new", "-", "davi.souza"), "-n", *person("Davi Lima Souza", "davi@example.org"),
         "friend-email=bruno@example.org", lines=[DAVI_PASSWORD, DAVI_PASSWORD])
    step(change("approve", "bruno.costa", "davi.souza"), "-v", "user=davi.souza", "username=Whoever",
         lines=BRUNO)
    step(change("new", "-", "eva.lopes"), "-n", *person("Eva Rocha Lopes", "eva@example.org"),
         "friend-email=bruno@example.org", lines=[EVA_PASSWORD, EVA_PASSWORD])
    step(change("disapprove", "bruno.costa", "eva.lopes"), "-d", "user=eva.lopes", "username=Whoever",
         lines=BRUNO)
    step(change("password", "bruno.costa", "bruno.costa"), "-p", lines=[*BRUNO, BRUNO_NEW, BRUNO_NEW])
    step(change("lock", "ana.silva", "carla.dias"), "-l", "user=carla.dias", lines=ANA)
    step(change("unlock", "ana.silva", "carla.dias"), "-u", "user=carla.dias", lines=ANA)
    step(change("reset", "ana.silva", "carla.dias"), "-r", "user=carla.dias", lines=ANA)
    secrets.append(mailed(mail, TEMPORARY))
    step(change("modify", "ana.silva", "davi.souza"), "-m", "user=davi.souza", "username=Davi Lima Souza Neto",
         "confirm-username=Davi Lima Souza Neto", lines=ANA)
    step(change("edit", "bruno.costa", "bruno.costa"), "-e", "user=bruno.costa", "email=bruno.new@example.org",
         "confirm-email=bruno.new@example.org", lines=[BRUNO[0], BRUNO_NEW])
    key = mailed(mail, KEY)
    step(change("confirm", "bruno.costa", "bruno.costa"), "-c", "user=bruno.costa", f"key={key}",
         lines=[BRUNO[0], BRUNO_NEW])
    step(change("group", "ana.silva", "davi.souza"), "-g", "user=davi.souza", "profile=6", lines=ANA)
    step(change("delete", "ana.silva", "davi.souza"), "-D", "user=davi.souza", lines=ANA)

    # Commands that only read leave nothing, a good login among them (-U finds no locked account: 70).
    for arguments, lines, status in ((("-s",), (), 0), (("-S", "username=Ana Maria Silva"), (), 0),
                                     (("-U",), ANA, 70)):
        done, records = audited(kelbax, log, *arguments, lines=lines)
        assert (done.status, records) == (status, []), arguments

    for record in everything:
        for secret in secrets:
            assert secret.encode("ascii") not in record.raw, record.raw


@pytest.fixture
def people(configured):
    configured.add_account(0, ANA[0], ANA[1], 1, "Ana Maria Silva", "ana@example.org")
    configured.add_account(1, BRUNO[0], BRUNO[1], 3, "Bruno Alves Costa", "bruno@example.org")
    configured.add_account(2, "carla.dias", None, 3, "Carla Souza Dias", "carla@example.org")
    for name in ("requesting.users", "invited.users"):
        (configured.data_directory / name).write_bytes(b"")
    return configured


@pytest.mark.parametrize("arguments,lines,nickname,status", [
    (("-p",), [ANA[0], WRONG], "ana.silva", 42),
    (("-p",), ["nobody.here", WRONG], "nobody.here", 41),
    (("-l", "user=bruno.costa"), ["a" * 32, WRONG], "a" * 32, 41),
    # An invitation: a nickname without one, and one that no account carries.
    (("-t", "user=bruno.costa"), [WRONG, WRONG, WRONG], "bruno.costa", 47),
    (("-j", "user=nobody.here"), [WRONG], "nobody.here", 47),
])
def test_a_failed_login_leaves_its_nickname_and_uid_and_no_password(people, log, arguments, lines, nickname,
                                                                     status):
    command = {"-p": "password", "-l": "lock", "-t": "accept", "-j": "reject"}[arguments[0]]
    done, records = audited(people, log, *arguments, lines=lines)
    assert done.status == status, done.stdout
    assert [(record.priority & 7, record.text) for record in records] == [
        (LOG_WARNING, f"failed-login command={command} nickname={nickname} uid={UID} result={status}")]
    assert WRONG.encode("ascii") not in records[0].raw


def test_a_refusal_for_rights_is_recorded(people, log):
    # Only a user of profile 2 may set another user's password.
    done, records = audited(people, log, "-p", "user=ana.silva", lines=BRUNO)
    assert (done.status, done.stdout) == (44, "Inform your nickname: Inform your password: "
                                          + error_line(44, "Permission denied"))
    assert [(record.priority & 7, record.text) for record in records] == [
        (LOG_WARNING, f"refused command=password actor=bruno.costa account=ana.silva uid={UID} result=44")]


def test_a_successful_login_that_changes_nothing_leaves_nothing(people, log):
    done, records = audited(people, log, "-p", lines=[*BRUNO, "one.Password1", "another.Password2"])
    assert (done.status, records) == (14, [])


def test_ctrl_c_during_the_delay_ends_the_run_at_its_end_with_only_the_failure_counted(people, log, monkeypatch):
    monkeypatch.delenv("KEL_BAX_FAILED_LOGIN_DELAY_MS", raising=False)
    before = {path.name: path.read_bytes() for path in people.data_directory.iterdir()
              if path.is_file() and not path.name.endswith(".lock") and path.name != "failed-logins.users"}
    child = subprocess.Popen(log.command(binary(), "-p"), cwd=people.directory, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        child.stdin.write(f"{ANA[0]}\n{WRONG}\n".encode("ascii"))
        child.stdin.close()
        # The record goes out before the wait begins: once it is here, the run is waiting.
        [record] = log.wait_for(1)
        assert record.text == f"failed-login command=password nickname=ana.silva uid={UID} result=42"
        assert (record.ident, record.pid) == ("kelBax", child.pid)
        os.kill(child.pid, signal.SIGINT)
        child.wait(timeout=30)
        stdout, stderr = child.stdout.read(), child.stderr.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stdout.close()
        child.stderr.close()
    # The Ctrl-C waited out the delay, and ended the run before the error line: the prompts are all it
    # wrote, and the failure stays counted.
    assert child.returncode == -signal.SIGINT
    assert (stdout, stderr) == (b"Inform your nickname: Inform your password: ", b"")
    after = {path.name: path.read_bytes() for path in people.data_directory.iterdir()
             if path.is_file() and not path.name.endswith(".lock") and path.name != "failed-logins.users"}
    assert after == before
    counted = (people.data_directory / "failed-logins.users").read_text("ascii").splitlines()
    assert [line.split(":")[0] for line in counted] == [f"uid-{UID}"]


@pytest.mark.parametrize("command,arguments,lines", [
    ("add", ("-a", *person("Eva Rocha Lopes", "eva@example.org", "profile=2")), [*BRUNO, EVA_PASSWORD, EVA_PASSWORD]),
    ("invite", ("-i", *person("Eva Rocha Lopes", "eva@example.org", "profile=2")), BRUNO),
])
def test_a_refused_addition_names_no_account(people, log, command, arguments, lines):
    # The account is not created, so there is none to name; the caller is only the actor.
    done, records = audited(people, log, *arguments, lines=lines)
    assert (done.status, done.stdout) == (44, "Inform your nickname: Inform your password: "
                                          + error_line(44, "Permission denied"))
    assert [(record.priority & 7, record.text) for record in records] == [
        (LOG_WARNING, f"refused command={command} actor=bruno.costa account=- uid={UID} result=44")]


@pytest.mark.parametrize("command,arguments,account", [
    ("invite", ("-i", *person("Eva Rocha Lopes", "eva@example.org", "profile=3")), "eva.lopes"),
    ("lock", ("-l", "user=bruno.costa"), "bruno.costa"),
    ("reset", ("-r", "user=bruno.costa"), "bruno.costa"),
    ("delete", ("-D", "user=bruno.costa"), "bruno.costa"),
])
def test_a_committed_change_whose_mail_is_refused_is_still_recorded(people, refusing_relay, log, command,
                                                                    arguments, account):
    done, records = audited(people, log, *arguments, lines=ANA)
    assert done.status == 36, done.stdout
    assert [(record.priority & 7, record.text) for record in records] == [change(command, "ana.silva", account, 36)]
