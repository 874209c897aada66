"""Failed logins are counted per source (the caller's real uid here) in a private data file: a source
with the limit of failures inside the window has every further attempt refused (73) after the delay,
its password not even checked, until the window has passed; another source is not held back. A
guesser who hangs up his runs, many at once, gets no more passwords checked than the limit: each
check is counted before its answer can be seen. The checked passwords are seen in the audit
records (audit_support), which a run leaves for every check that fails. The counting and the limit on
each store; the guessers who hang up, and the file's mode, on the files."""

import os
import stat

import pexpect
import pytest

from audit_support import AuditLog, can_catch_records
from conftest import binary, error_line, fixed_clock
from crypt_support import encode

LIMIT = int(os.environ.get("KELBAX_FAILED_LOGIN_LIMIT_SETTING", "10"))
WINDOW = int(os.environ.get("KELBAX_FAILED_LOGIN_WINDOW_SETTING", "900"))
ANA = ("ana.silva", "Ana.Throttle.1")
LOGIN = "Inform your nickname: Inform your password: "
NEW = "Inform the new password: Confirm the new password: "
FAILED_LOGINS = "failed-logins.users"
NOW = 1_800_000_000


def add_ana(kelbax):
    kelbax.add_account(0, ANA[0], ANA[1], 1, "Ana Maria Silva", "ana@example.org")
    (kelbax.data_directory / "requesting.users").write_text("", "ascii")
    kelbax.sync()
    return kelbax


@pytest.fixture
def accounts(every_store):
    return add_ana(every_store)


@pytest.fixture
def accounts_in_files(configured):
    return add_ana(configured)


def seed(kelbax, records):
    """The failures as a run would have left them: (source, time) in file order."""
    kelbax.write_data_file(FAILED_LOGINS, "".join(f"{source}:{when}\n" for source, when in records))


def stored(kelbax):
    content = kelbax.stored_file(FAILED_LOGINS)
    if not content:
        return []
    if kelbax.store == "files":
        assert stat.S_IMODE((kelbax.data_directory / FAILED_LOGINS).stat().st_mode) == 0o600
    return [tuple(line.rsplit(":", 1)) for line in content.decode("ascii").splitlines()]


UID = f"uid-{os.getuid()}"
OTHER = f"uid-{os.getuid() + 4242}"
# A password that is right logs in (and the mismatched new passwords end the run with 14).
GOOD = ([*ANA, "one.Password1", "another.Password2"], 14, LOGIN + NEW + error_line(14, "Passwords don't match"))
BAD = ([ANA[0], "Wrong.Guess.7"], 42, LOGIN + error_line(42, "Incorrect password"))
THROTTLED = (GOOD[0], 73, LOGIN + error_line(73, "Too many failed logins from here; try again later"))
FRESH, OLD = NOW - WINDOW + 1, NOW - WINDOW


@pytest.mark.parametrize("records, run, counted", [
    # Another caller and a web client over the limit hold nobody else back.
    ([(OTHER, FRESH)] * LIMIT + [("ip-127.0.0.1", FRESH)] * LIMIT + [("ip-2001-db8--1", FRESH)] * LIMIT,
     GOOD, 0),
    # One short of the limit: the password is still checked, right or wrong; a wrong one is counted.
    ([(UID, FRESH)] * (LIMIT - 1), GOOD, 0),
    ([(UID, FRESH)] * (LIMIT - 1), BAD, 1),
    # At the limit even the right password is refused, and the refusal is not counted.
    ([(UID, FRESH)] * LIMIT, THROTTLED, 0),
    ([(UID, NOW)] * LIMIT, THROTTLED, 0),
    # The window has passed for the oldest: it no longer counts, and the next failure lets it go.
    ([(UID, OLD)] + [(UID, FRESH)] * (LIMIT - 1), GOOD, 0),
    ([(UID, OLD)] * LIMIT, BAD, 1),
], ids=["other-sources", "one-short-good", "one-short-bad", "at-limit", "at-limit-now", "oldest-expired",
        "all-expired"])
def test_a_source_at_the_limit_is_refused_until_the_window_passes(accounts, records, run, counted):
    seed(accounts, records)
    lines, status, output = run
    done = accounts.feed("-p", lines=lines, env=fixed_clock(NOW))
    assert (done.status, done.stdout) == (status, output)
    kept = [(source, int(when)) for source, when in stored(accounts)]
    if counted:
        # The failure is added, and only failures inside the window stay.
        assert kept == [record for record in records if record[1] > NOW - WINDOW] + [(UID, NOW)] * counted
    else:
        # A login that is let in, or refused unchecked, writes nothing.
        assert kept == records


def test_a_guess_is_counted_whatever_the_guesser_does_to_his_runs(accounts_in_files):
    accounts = accounts_in_files
    reason = can_catch_records()
    if reason:
        pytest.skip(reason)
    log = AuditLog(accounts.directory / "audit")
    # The installed delay would do as well; a short one keeps the test short.
    environment = {**os.environ, "KEL_BAX_FAILED_LOGIN_DELAY_MS": "500", "TERM": "xterm"}
    width, rounds = 10, 3
    try:
        records = []
        for round_number in range(rounds):
            children = []
            for index in range(width):
                command = log.command(binary(), "-p")
                child = pexpect.spawn(command[0], command[1:], cwd=str(accounts.directory), env=environment,
                                      encoding="utf-8", timeout=30)
                children.append(child)
            for index, child in enumerate(children):
                child.expect_exact("Inform your nickname: ")
                child.sendline(ANA[0])
                child.expect_exact("Inform your password: ")
                child.sendline(f"Wrong.Guess.{round_number}.{index}")
            # Each run leaves one record, the moment its attempt is decided; then its terminal goes.
            records += log.wait_for(width)
            for child in children:
                child.close(force=True)
        checked = [r for r in records if r.text.startswith("failed-login ") and r.text.endswith(" result=42")]
        refused = [r for r in records if r.text.startswith("throttled ") and r.text.endswith(" result=73")]
        assert len(checked) == LIMIT, [r.text for r in records]
        assert len(refused) == width * rounds - LIMIT, [r.text for r in records]
        assert all(f"nickname={ANA[0]} uid={os.getuid()} " in r.text for r in checked + refused)
    finally:
        log.close()
    assert len(stored(accounts)) == LIMIT


TEMPORARY = "Temporary.Pass.16"
KEY = "Given.Key.0123456789abcdefABCDEF"
WRONG = "Wrong.Guess.7"


@pytest.fixture
def every_check(accounts):
    accounts.add_account(1, "caio.pereira", None, 3, "Caio Lima Pereira", "caio@example.org")
    accounts.write_data_file("invited.users", f"1:{encode(TEMPORARY)}:{NOW + 3600}\n")
    accounts.write_data_file("email-changes.users", f"0:ana.new@example.org:{encode(KEY)}:{NOW + 3600}\n")
    return accounts


@pytest.mark.parametrize("arguments, lines, status", [
    (("-p",), [ANA[0], WRONG], 42),
    (("-t", "user=caio.pereira"), [WRONG, "Caio.New.Pass3", "Caio.New.Pass3"], 42),
    (("-t", "user=nobody.here"), [WRONG, "Caio.New.Pass3", "Caio.New.Pass3"], 47),
    (("-j", "user=caio.pereira"), [WRONG], 42),
    (("-j", "user=nobody.here"), [WRONG], 47),
    # The key of an e-mail change is checked like a password, once its owner has logged in.
    (("-c", "user=ana.silva", "key=Wrong.Key.0123456789abcdefABCDEF"), list(ANA), 38),
], ids=["login", "accept", "accept-unknown", "reject", "reject-unknown", "email-key"])
def test_every_check_of_a_secret_counts_and_is_refused_at_the_limit(every_check, arguments, lines, status):
    seed(every_check, [(UID, FRESH)] * (LIMIT - 1))
    environment = fixed_clock(NOW)
    done = every_check.feed(*arguments, lines=lines, env=environment)
    assert done.status == status, done.stdout
    assert stored(every_check)[-1] == (UID, str(NOW))
    assert len(stored(every_check)) == LIMIT
    # The same attempt now, and the right secret too: refused unchecked, and not counted.
    before = every_check.stored_files()
    for attempt in (lines, {"-p": [*ANA, "x", "y"], "-t": [TEMPORARY, "Caio.New.Pass3", "Caio.New.Pass3"],
                            "-j": [TEMPORARY], "-c": list(ANA)}[arguments[0]]):
        done = every_check.feed(*arguments, lines=attempt, env=environment)
        assert done.status == 73, done.stdout
        assert done.stdout.endswith(error_line(73, "Too many failed logins from here; try again later"))
    after = every_check.stored_files()
    assert after == before
