"""Standard output that cannot take what a run prints (a full disk, a reader that has gone away): the
run never ends with 0 then, and says so on standard error."""

import os
import subprocess

import pytest

from conftest import binary, error_line

WRITE_FAILED = " > While writing the standard output...\n"
ENGLISH = WRITE_FAILED + error_line(28, "Incorrect environment")
PORTUGUESE = WRITE_FAILED + error_line(28, "Ambiente incorreto")

# Python ignores SIGPIPE and its children inherit that unless the default is restored: kelBax must
# fail the same way under either.
DESTINATIONS = ["full disk", "closed pipe", "closed pipe, SIGPIPE ignored"]


def run_into(destination, arguments, cwd):
    """(status, standard error) of one run whose standard output cannot be written."""
    command = [binary(), *arguments]
    if destination == "full disk":
        with open("/dev/full", "wb") as full:
            done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
    else:
        reading, writing = os.pipe()
        os.close(reading)
        try:
            done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=writing,
                                  stderr=subprocess.PIPE, timeout=60,
                                  restore_signals=destination == "closed pipe")
        finally:
            os.close(writing)
    return done.returncode, done.stderr.decode("utf-8", "surrogateescape")


@pytest.fixture
def crowd(configured):
    # Far more rows than one buffer of standard output holds, so the write fails mid-table.
    rows = [f"{number}:user.{chr(97 + number // 26)}{chr(97 + number % 26)}::3:Someone Else:someone{number}@example.org"
            for number in range(300)]
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text("\n".join(rows), "ascii")
    return configured


@pytest.mark.parametrize("destination", DESTINATIONS)
@pytest.mark.parametrize("arguments,status,message", [
    (["-h"], 28, ENGLISH),
    (["-o", "language=portuguese"], 28, PORTUGUESE),
    (["-s"], 28, ENGLISH),
    (["-S", "language=portuguese", "username=Someone"], 28, PORTUGUESE),
    # A run that failed keeps its own code; only its error line went missing.
    (["-s", "configuration=missing.cfg"], 29, ENGLISH),
    (["-x"], 37, ENGLISH),
], ids=["help", "options in Portuguese", "show", "search in Portuguese", "failed run", "invalid option"])
def test_failed_write_fails_the_run(crowd, destination, arguments, status, message):
    assert run_into(destination, arguments, crowd.directory) == (status, message)


@pytest.mark.parametrize("destination", DESTINATIONS)
def test_a_run_that_prints_nothing_is_not_failed(kelbax, destination):
    assert run_into(destination, [], kelbax.directory) == (0, "")
