"""The maintenance commands killed at each of their writes, syncs, renames, links and removals: what a
reader sees afterwards is exactly the state before the command or the one after it (the e-mail
confirmation changes two files at once), and the next changing run leaves no temporary file. The
kills come from the preloaded library of the crash tests ($KELBAX_CRASH_SHIM), which also fixes the
random bytes and the clock, so that every run of a command writes the same bytes."""

import pytest

import crash_support
from conftest import binary
from crash_support import CLOCK, closed_port
from crypt_support import encode as encoded

DATA_FILES = ("users", "users.backup", "invited.users", "requesting.users", "locked.users", "email-changes.users")
JOURNAL = "kelBaxDataFiles.journal"
UNFINISHED_WARNING = (b"Warning: the change is made, but the data files could not be put in order;"
                      b" the next run of kelBax finishes them.\n")
KEY = "abcdefghijklmnopqrstuvwxyz012345"
ROOT = ["root.admin", "Admin.pass1"]
BRUNO = ["bruno.costa", "Bruno.pass1"]

COMMANDS = {
    "lock": (["-l", "user=carla.dias"], ROOT),
    "unlock": (["-u", "user=davi.souza"], ROOT),
    "unlocking request": (["-u", "user=davi.souza"], ["davi.souza", "Davi.pass1"]),
    "reset": (["-r", "user=carla.dias"], ROOT),
    # An account that awaits acceptance gets its invitation renewed: a new temporary password.
    "renew": (["-r", "user=eva.rocha"], ROOT),
    "modify": (["-m", "user=bruno.costa", "username=Bruno Alves Costa Neto",
                "confirm-username=Bruno Alves Costa Neto"], BRUNO),
    "edit": (["-e", "user=bruno.costa", "email=bruno.new@x.org", "confirm-email=bruno.new@x.org"], BRUNO),
    "confirm": (["-c", "user=bruno.costa", f"key={KEY}"], BRUNO),
    "group": (["-g", "user=carla.dias", "profile=5"], ROOT),
    # The users file with its backup and the pending e-mail change; the lock; the invitation; and the
    # request naming the account as friend, whose requester goes too.
    "delete": (["-D", "user=bruno.costa"], ROOT),
    "delete locked": (["-D", "user=davi.souza"], ROOT),
    "delete invited": (["-D", "user=eva.rocha"], ROOT),
    "delete friend": (["-D", "user=carla.dias"], ROOT),
}


class Store:
    def __init__(self, kelbax):
        kelbax.write_configuration()
        self.directory = kelbax.directory
        self.data = kelbax.data_directory
        self.port = closed_port()
        lines = [f"0:root.admin:{encoded('Admin.pass1')}:1:Root Admin:root@x.org",
                 f"1:bruno.costa:{encoded('Bruno.pass1')}:3:Bruno Alves Costa:bruno@x.org",
                 f"2:carla.dias:{encoded('Carla.pass1')}:3:Carla Lima Dias:carla@x.org",
                 f"3:davi.souza:{encoded('Davi.pass1')}:3:Davi Lima Souza:davi@x.org",
                 "4:eva.rocha::3:Eva Rocha Lopes:eva@x.org",
                 f"5:gil.nunes:{encoded('Gil.pass1')}:4:Gil Vieira Nunes:gil@x.org"]
        contents = {
            "users": "\n".join(lines),
            "users.backup": lines[0],
            "invited.users": f"4:{encoded('Temporary.pass1')}:{CLOCK + 3600}\n",
            "requesting.users": f"{CLOCK + 3600}:2:5:{encoded('Gil.pass1')}\n",
            "locked.users": f"3:{CLOCK - 100}:0\n",
            "email-changes.users": f"1:bruno.new@x.org:{encoded(KEY)}:{CLOCK + 3600}\n",
        }
        for name, content in contents.items():
            (self.data / name).write_text(content, "ascii")
            (self.data / name).chmod(0o600)

    def run(self, arguments, lines, **settings):
        return crash_support.run_under_shim(binary(), self.directory, self.port, arguments, lines, **settings)

    def snapshot(self):
        return crash_support.snapshot(self.data, DATA_FILES)

    def restore(self, state):
        crash_support.restore(self.data, state)

    def leftovers(self):
        return crash_support.leftovers(self.data, DATA_FILES)


def before_and_after(store, arguments, lines):
    before = store.snapshot()
    count_file = store.directory / "count"
    done = store.run(arguments, lines, KELBAX_CRASH_COUNT_FILE=count_file)
    assert done.returncode in (0, 36), done.stdout
    calls = int(count_file.read_text())
    after = store.snapshot()
    assert after != before and calls > 3
    return before, after, calls


def settled_faults(store, before, after):
    """What is wrong once a reader has settled the store and the next changing run has been refused;
    and the state shown."""
    found = []
    # Any reader settles a commit left half done before it reads.
    if store.run(["-s"], []).returncode != 0:
        found.append("-s fails")
    state = store.snapshot()
    if state not in (before, after):
        found.append("a state that is neither the one before nor the one after")
    # The next changing run, refused, changes nothing and leaves nothing behind.
    refused = store.run(["-g", "user=nobody.here", "profile=5"], ROOT)
    assert refused.returncode == 41, refused.stdout
    if store.snapshot() != state:
        found.append("a state that the next run changes")
    if store.leftovers():
        found.append("temporary files that the next changing run does not remove")
    return found, state


@pytest.mark.parametrize("name", sorted(COMMANDS))
def test_failed_call_leaves_the_state_its_answer_tells(kelbax, name):
    arguments, lines = COMMANDS[name]
    store = Store(kelbax)
    before, after, calls = before_and_after(store, arguments, lines)
    faults = {}
    for at in range(1, calls + 1):
        for error in ("EIO", "ENOSPC"):
            store.restore(before)
            failed = store.run(arguments, lines, KELBAX_FAIL_AT=at, KELBAX_FAIL_ERRNO=error)
            journal_left = (store.data / JOURNAL).exists()
            found, state = settled_faults(store, before, after)
            made = failed.returncode in (0, 36)
            if state == after and not made:
                found.append(f"a change that is made answered with {failed.returncode}")
            if state == before and made:
                found.append(f"a change that is not made answered with {failed.returncode}")
            if made and journal_left and UNFINISHED_WARNING not in failed.stderr:
                found.append("a change left to the next run without the warning")
            for fault in found:
                faults.setdefault(fault, []).append(f"{error}@{at}")
    assert faults == {}


@pytest.mark.parametrize("name", sorted(COMMANDS))
def test_killed_at_every_call(kelbax, name):
    arguments, lines = COMMANDS[name]
    store = Store(kelbax)
    before, after, calls = before_and_after(store, arguments, lines)

    faults = {}
    for at in range(1, calls + 1):
        store.restore(before)
        killed = store.run(arguments, lines, KELBAX_CRASH_AT=at)
        assert killed.returncode == -9, (at, calls, killed.returncode, killed.stdout)
        found, _ = settled_faults(store, before, after)
        for fault in found:
            faults.setdefault(fault, []).append(at)
    assert faults == {}
