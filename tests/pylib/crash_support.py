"""The preloaded test library ($KELBAX_CRASH_SHIM) and what the crash tests share around it.

The library raises SIGKILL at the N-th write, sync, rename, link or removal (KELBAX_CRASH_AT), or
has that call fail (KELBAX_FAIL_AT, with the error KELBAX_FAIL_ERRNO names), refuses every hard link
(KELBAX_FAIL_LINKS), has another writer append to a file just before the N-th call (KELBAX_TOUCH_AT),
counts those calls (KELBAX_CRASH_COUNT_FILE), and fixes the random bytes (KELBAX_SHIM_SEED) and the
clock (KELBAX_SHIM_TIME), so that every run of a command writes the same bytes and states compare
exactly.
"""

import os
import socket
import subprocess

import pytest

CLOCK = 1700000000
LOCK_FILE = "kelBaxDataFiles.lock"


def shim():
    path = os.environ.get("KELBAX_CRASH_SHIM")
    if not path:
        pytest.fail("KELBAX_CRASH_SHIM must name the preloaded test library")
    return path


def shim_environment(**settings):
    """The variables that preload the library, with its settings."""
    return {"LD_PRELOAD": shim(),
            # The sanitizer build's runtime wants to be first; the library comes before it.
            "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""),
            **{key: str(value) for key, value in settings.items()}}


def closed_port():
    # Mail goes nowhere: the mailing commands end with 36 once everything is stored.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run_under_shim(binary, directory, port, arguments, lines, **settings):
    """One run of binary in directory under the library, at the fixed seed and clock, its mail sent
    to port, its prompts answered by lines on standard input (no controlling terminal)."""
    env = {**os.environ, "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1", "KEL_BAX_SMTP_RELAY_PORT": str(port),
           **shim_environment(KELBAX_SHIM_SEED=11, KELBAX_SHIM_TIME=CLOCK, **settings)}
    return subprocess.run([binary, *arguments], cwd=directory, env=env, capture_output=True,
                          input="".join(f"{line}\n" for line in lines).encode("ascii"), timeout=120,
                          start_new_session=True)


def snapshot(data, names):
    """The bytes of each named file in data, None for a missing one."""
    return {name: (data / name).read_bytes() if (data / name).exists() else None for name in names}


def restore(data, state):
    """Puts the files of a snapshot back, private, and removes those it lacked."""
    for name, content in state.items():
        path = data / name
        if content is None:
            path.unlink(missing_ok=True)
        else:
            path.write_bytes(content)
            path.chmod(0o600)


def leftovers(data, names):
    """What data holds besides the named files, the lock file and the cookies directory."""
    return sorted(set(os.listdir(data)) - set(names) - {LOCK_FILE, "Cookies"})


JOURNAL = "kelBaxDataFiles.journal"
JOURNAL_HEADING = b"kelBaxStoreJournal 2\n"


def journal_checksum(data):
    """The journal's checksum of the bytes before its end line (64-bit FNV-1a, in hexadecimal)."""
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return f"{value:016x}"


def seal_journal(entries):
    """A journal whole in every way the store checks, for entry lines as bytes (as a hostile writer,
    who can compute the checksum too, would make it)."""
    body = JOURNAL_HEADING + entries
    return body + b"end %d %s\n" % (entries.count(b"\n"), journal_checksum(body).encode())


def journal_entries(journal):
    """The entry lines of a journal, as bytes."""
    assert journal.startswith(JOURNAL_HEADING)
    return journal[len(JOURNAL_HEADING):journal.rindex(b"end ")]
