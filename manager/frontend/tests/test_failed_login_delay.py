"""A failed login costs its caller the build-time delay before the error is reported, whether the
nickname exists or not; a good login does not wait. The runs go side by side, so the whole test
takes about one delay; each is timed on its own."""

import os
import subprocess
import threading
import time

import pytest

from conftest import Result, binary, error_line
from crypt_support import encode


DELAY = int(os.environ.get("KELBAX_FAILED_LOGIN_DELAY_SETTING", "2000")) / 1000
ANA = ("ana.silva", "Ana.Delay.1")
TEMPORARY = "Temporary.Pass.16"
WRONG = "Wrong.Guess.7"
NEW = "Caio.New.Pass3"
LOGIN = "Inform your nickname: Inform your password: "
ACCEPT = "Inform your password: Inform the new password: Confirm the new password: "

if DELAY < 0.5:
    pytest.skip("the built delay is too short to tell from the time of a login itself", allow_module_level=True)


@pytest.fixture
def accounts(configured, monkeypatch):
    # The installed delay, not the short one the rest of the suite runs with.
    monkeypatch.delenv("KEL_BAX_FAILED_LOGIN_DELAY_MS", raising=False)
    configured.add_account(0, ANA[0], ANA[1], 1, "Ana Maria Silva", "ana@example.org")
    configured.add_account(1, "caio.pereira", None, 3, "Caio Lima Pereira", "caio@example.org")
    data = configured.data_directory
    encoded = encode(TEMPORARY)
    (data / "invited.users").write_text(f"1:{encoded}:{int(time.time()) + 3600}\n", "ascii")
    (data / "requesting.users").write_text("", "ascii")
    return configured


def timed_side_by_side(kelbax, runs):
    """Runs every (arguments, lines, extra environment) at once; each one's Result and seconds."""
    outcomes = [None] * len(runs)

    def one(index, arguments, lines, environment):
        started = time.monotonic()
        # A wait longer than the built delay runs into the time-out.
        done = subprocess.run([binary(), *arguments], cwd=kelbax.directory, env={**os.environ, **(environment or {})},
                              input="".join(f"{line}\n" for line in lines).encode("ascii"), capture_output=True,
                              timeout=DELAY + 30, start_new_session=True)
        outcomes[index] = (Result(done.returncode, done.stdout.decode(), done.stderr.decode()),
                           time.monotonic() - started)

    threads = [threading.Thread(target=one, args=(index, *run)) for index, run in enumerate(runs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


def test_every_failed_login_waits_the_delay_and_a_good_one_does_not(accounts):
    failed = [
        (("-p",), [ANA[0], WRONG], None, 42, LOGIN + error_line(42, "Incorrect password")),
        (("-p",), ["nobody.here", WRONG], None, 41, LOGIN + error_line(41, "User not found")),
        (("-t", "user=caio.pereira"), [WRONG, NEW, NEW], None, 42, ACCEPT + error_line(42, "Incorrect password")),
        (("-t", "user=nobody.here"), [WRONG, NEW, NEW], None, 47,
         "Inform your password: " + error_line(47, "Invitation not found")),
        (("-j", "user=caio.pereira"), [WRONG], None, 42,
         "Inform your password: " + error_line(42, "Incorrect password")),
        # No variable can make the wait longer than the built one.
        (("-p",), [ANA[0], WRONG], {"KEL_BAX_FAILED_LOGIN_DELAY_MS": "999999999"}, 42,
         LOGIN + error_line(42, "Incorrect password")),
    ]
    quick = [
        # A good login that goes on to the new-password prompts.
        (("-p",), [*ANA, "one.Password1", "another.Password2"], None, 14,
         LOGIN + "Inform the new password: Confirm the new password: " + error_line(14, "Passwords don't match")),
        # An unprivileged run may shorten the wait, as the other tests do.
        (("-p",), [ANA[0], WRONG], {"KEL_BAX_FAILED_LOGIN_DELAY_MS": "0"}, 42,
         LOGIN + error_line(42, "Incorrect password")),
    ]
    # The accounts' data; the failed-login counts are looked at on their own.
    before = {path.name: path.read_bytes() for path in accounts.data_directory.iterdir()
              if path.is_file() and not path.name.endswith(".lock") and path.name != "failed-logins.users"}
    outcomes = timed_side_by_side(accounts, [run[:3] for run in failed + quick])
    for run, (done, seconds) in zip(failed + quick, outcomes):
        assert (done.status, done.stdout, done.stderr) == (*run[3:], ""), run[:2]
    for run, (done, seconds) in zip(failed, outcomes):
        assert seconds >= DELAY, (run[:2], seconds)
    for run, (done, seconds) in zip(quick, outcomes[len(failed):]):
        assert seconds < DELAY, (run[:2], seconds)
    after = {path.name: path.read_bytes() for path in accounts.data_directory.iterdir()
             if path.is_file() and not path.name.endswith(".lock") and path.name != "failed-logins.users"}
    assert after == before
    # Every failure is counted against the caller, a good login not at all.
    counted = (accounts.data_directory / "failed-logins.users").read_text("ascii").splitlines()
    assert [line.split(":")[0] for line in counted] == [f"uid-{os.getuid()}"] * (len(failed) + 1)
