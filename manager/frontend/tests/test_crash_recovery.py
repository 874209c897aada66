"""Every changing command, killed at each of its writes, syncs, renames, links and removals in turn
(and at random ones, half-way through a write included): whatever kelBax shows afterwards is exactly
the state before the command or exactly the one after it, the next changing run leaves no temporary
file, the backup is the users file as it stood before the last committed rewrite, no account is
stranded and no invitation or request outlives its account.

Each of those calls also fails in turn (EIO, ENOSPC): the answer must then tell the state that the
next reader shows (0 and a warning for a change made but left to the next run to finish, the failure
code for one that is not made). Damaged and hostile journals are refused and touch nothing.

The kills come from a preloaded library ($KELBAX_CRASH_SHIM) that raises SIGKILL at the N-th such call
(or has it fail); it also fixes the random bytes and the clock, so that every run of a command writes
the same bytes and the states can be compared exactly. KELBAX_LONG_CRASH_TESTS=1 adds the long random
tests (200 kills, and 200 failures half of them followed by a kill, over a users file of 100,000
accounts)."""

import os
import random
from dataclasses import dataclass, field

import pytest

import crash_support
from conftest import binary
from crash_support import CLOCK, closed_port, journal_entries, seal_journal
from crypt_support import encode as encoded

DATA_FILES = ("users", "users.backup", "invited.users", "requesting.users")
JOURNAL = crash_support.JOURNAL
UNFINISHED_WARNING = (b"Warning: the change is made, but the data files could not be put in order;"
                      b" the next run of kelBax finishes them.\n")
FAILURES = ("EIO", "ENOSPC")
TEMPORARY = "Tmp4Bruno.Costa!"
PASSWORDS = {"ana.silva": "Segredo.1", "davi.rocha": "Davi.1234"}


@dataclass
class Command:
    name: str
    args: list
    lines: list
    # Exit statuses of a run that went to its end.
    done: tuple = (0, 36)


COMMANDS = [
    Command("add", ["-a", "username=Elisa Prado Gomes", "confirm-username=Elisa Prado Gomes",
                    "email=elisa@x.org", "confirm-email=elisa@x.org", "profile=3"],
            ["ana.silva", "Segredo.1", "Elisa.123", "Elisa.123"]),
    Command("invite", ["-i", "username=Fabio Lima Souza", "confirm-username=Fabio Lima Souza",
                       "email=fabio@x.org", "confirm-email=fabio@x.org", "profile=3"],
            ["ana.silva", "Segredo.1"]),
    Command("accept", ["-t", "user=bruno.costa"], [TEMPORARY, "Bruno.123", "Bruno.123"]),
    Command("reject", ["-j", "user=bruno.costa"], [TEMPORARY]),
    Command("request", ["-n", "username=Gilda Ramos Pinto", "confirm-username=Gilda Ramos Pinto",
                        "email=gilda@x.org", "confirm-email=gilda@x.org", "friend-email=ana@x.org"],
            ["Gilda.123", "Gilda.123"]),
    Command("approve", ["-v", "user=carla.dias", "username=Carla Souza Dias"], ["ana.silva", "Segredo.1"]),
    Command("disapprove", ["-d", "user=carla.dias", "username=Carla Souza Dias"], ["ana.silva", "Segredo.1"]),
    Command("password", ["-p"], ["davi.rocha", "Davi.1234", "Davi.5678", "Davi.5678"]),
    Command("import", ["-I", "file=import.htpasswd"], ["ana.silva", "Segredo.1"]),
]

CONFIGURE = Command("configure", ["-C", "username=Ana Maria Silva", "confirm-username=Ana Maria Silva",
                                  "email=ana@x.org", "confirm-email=ana@x.org"], ["Segredo.1", "Segredo.1"], (0,))


@dataclass
class Store:
    """A data directory with the configuration, and the runs of kelBax on it."""
    directory: object
    port: int = 0
    extra_accounts: int = 0
    files: dict = field(default_factory=dict)

    @property
    def data(self):
        return self.directory / "data"

    def run(self, command_args, lines, **shim_settings):
        return crash_support.run_under_shim(binary(), self.directory, self.port, command_args, lines,
                                            **shim_settings)

    def snapshot(self):
        state = crash_support.snapshot(self.data, DATA_FILES)
        # Every login makes an empty requests file where there is none.
        state["requesting.users"] = state["requesting.users"] or b""
        return state

    def restore(self, state):
        crash_support.restore(self.data, state)

    def leftovers(self):
        return crash_support.leftovers(self.data, DATA_FILES)

    def count(self, command):
        count_file = self.directory / "count"
        done = self.run(command.args, command.lines, KELBAX_CRASH_COUNT_FILE=count_file)
        assert done.returncode in command.done, done.stdout
        return int(count_file.read_text())


def populated_store(kelbax, extra_accounts=0):
    """Ana (administrator), Bruno (invited), Carla (awaiting Ana's approval), Davi; then filler
    accounts; an older backup generation."""
    kelbax.write_configuration()
    lines = [f"0:ana.silva:{encoded(PASSWORDS['ana.silva'])}:1:Ana Maria Silva:ana@x.org",
             "1:bruno.costa::4:Bruno Alves Costa:bruno@x.org",
             f"2:carla.dias:{encoded('Carla.123')}:4:Carla Souza Dias:carla@x.org",
             f"3:davi.rocha:{encoded(PASSWORDS['davi.rocha'])}:2:Davi Lopes Rocha:davi@x.org"]
    filler = "$6$fillerfillerfill$" + "x" * 86
    lines += [f"{10 + n}:user.n{n}:{filler}:4:Some Body Else:u{n}@example.org" for n in range(extra_accounts)]
    data = kelbax.data_directory
    (data / "users").write_text("\n".join(lines), "ascii")
    (data / "users.backup").write_text(lines[0], "ascii")
    (data / "invited.users").write_text(f"1:{encoded(TEMPORARY)}:{CLOCK + 259200}\n", "ascii")
    (data / "requesting.users").write_text(f"{CLOCK + 604800}:0:2:{encoded('Carla.123')}\n", "ascii")
    for name in DATA_FILES:
        (data / name).chmod(0o600)
    # What the import command reads: two accounts, into the gap after Davi and after the last one.
    (kelbax.directory / "import.htpasswd").write_text(
        f"elisa.prado:{encoded('Elisa.123', '$5$')}:Elisa Prado Gomes:elisa@x.org\n"
        f"fabio.lima:{encoded('Fabio.123', '$1$')}:Fabio Lima Souza:fabio@x.org\n", "ascii")
    return Store(kelbax.directory, closed_port(), extra_accounts)


def parse_state(state):
    """The records of the three files; asserts that every line has its shape."""
    users = {}
    text = state["users"].decode("ascii") if state["users"] is not None else ""
    for line in text.split("\n") if text else []:
        if line == "" and text.endswith("\n"):
            continue
        fields = line.split(":")
        assert len(fields) == 6 and fields[0].isdigit() and fields[3].isdigit(), line
        users[int(fields[0])] = fields
    invitations = []
    for line in (state["invited.users"] or b"").decode("ascii").splitlines():
        fields = line.split(":")
        assert len(fields) == 3 and fields[0].isdigit() and fields[2].isdigit(), line
        invitations.append(int(fields[0]))
    requests = []
    for line in state["requesting.users"].decode("ascii").splitlines():
        fields = line.split(":")
        assert len(fields) == 4 and all(part.isdigit() for part in fields[:3]) and fields[3], line
        requests.append(int(fields[2]))
    return users, invitations, requests


def inconsistencies(state):
    users, invitations, requests = parse_state(state)
    found = []
    for user_id, fields in users.items():
        if fields[2] == "" and user_id not in invitations:
            found.append(f"account {user_id} stranded without a password or an invitation")
    for user_id in invitations:
        if user_id not in users or users[user_id][2] != "":
            found.append(f"invitation {user_id} outlived its account")
    for user_id in requests:
        if user_id not in users:
            found.append(f"request {user_id} outlived its account")
    return found


def kill_and_check(store, command, before, after, at, partial=False):
    """None when the run ended before call at; otherwise the faults found, each named once."""
    store.restore(before)
    settings = {"KELBAX_CRASH_AT": at}
    if partial:
        settings["KELBAX_CRASH_PARTIAL"] = 1
    killed = store.run(command.args, command.lines, **settings)
    if killed.returncode in command.done:
        return None
    assert killed.returncode == -9, (at, killed.returncode, killed.stdout)
    return settled_faults(store, command, before, after)


def fail_and_check(store, command, before, after, at, error, **settings):
    """The faults found after a run whose call at failed with error (and whatever else settings
    asks of the preloaded library): the answer must tell the state that the next reader shows."""
    store.restore(before)
    failed = store.run(command.args, command.lines, KELBAX_FAIL_AT=at, KELBAX_FAIL_ERRNO=error, **settings)
    journal_left = (store.data / JOURNAL).exists()
    faults = settled_faults(store, command, before, after, failed.returncode)
    if failed.returncode in command.done and journal_left:
        if UNFINISHED_WARNING not in failed.stderr:
            faults.append("a change left to the next run without the warning")
    elif failed.returncode not in command.done and failed.returncode != -9 and journal_left:
        faults.append("a failed run that leaves a journal")
    return faults


def settled_faults(store, command, before, after, answer=None):
    """What is wrong with the store once a reader has settled it, and with answer (None for a run
    that was killed) given the state it shows."""
    faults = []
    # What any reader sees: it settles a commit left half done before reading.
    shown = store.run(["-s"], [])
    if shown.returncode != 0 and not (command is CONFIGURE and shown.returncode == 29):
        faults.append(f"-s answers {shown.returncode}")
    state = store.snapshot()
    if state not in (before, after):
        faults.append("a state that is neither the one before nor the one after")
        if state["users"] == after["users"] and state["users.backup"] != after["users.backup"]:
            faults.append("a users.backup that is not the users file before the rewrite")
    elif answer is not None and answer != -9:
        if state == after and answer not in command.done:
            faults.append(f"a change that is made answered with {answer}")
        if state == before and answer in command.done:
            faults.append(f"a change that is not made answered with {answer}")
    faults += inconsistencies(state)

    # The next changing run: for a system not configured yet, the configuration itself; otherwise one
    # that opens the store and is refused, changing nothing.
    if command is CONFIGURE:
        if state == before:
            assert store.run(command.args, command.lines).returncode == 0
            if store.snapshot() != after:
                faults.append("a configuration that cannot be completed")
    else:
        refused = store.run(["-v", "user=nobody.here", "username=Nobody At All"],
                            ["ana.silva", PASSWORDS["ana.silva"]])
        assert refused.returncode == 41, refused.stdout
        if store.snapshot() != state:
            faults.append("a state that the next run changes")
    if store.leftovers():
        faults.append("temporary files that the next changing run does not remove")
    return sorted(set(faults))


def before_and_after(store, command):
    before = store.snapshot()
    calls = store.count(command)
    after = store.snapshot()
    assert after != before
    assert inconsistencies(after) == []
    store.restore(before)
    return before, after, calls


def kill_at_every_call(store, command):
    before, after, calls = before_and_after(store, command)
    assert calls > 3
    faults = {}
    for at in range(1, calls + 1):
        found = kill_and_check(store, command, before, after, at)
        assert found is not None, f"call {at} of {calls} was never reached"
        for fault in found:
            faults.setdefault(fault, []).append(at)
    return faults


@pytest.mark.parametrize("command", COMMANDS, ids=[command.name for command in COMMANDS])
def test_killed_at_every_call(kelbax, command):
    assert kill_at_every_call(populated_store(kelbax), command) == {}


def test_configure_killed_at_every_call(kelbax):
    kelbax.write_configuration()
    assert kill_at_every_call(Store(kelbax.directory), CONFIGURE) == {}


def random_kills(kelbax, kills, accounts, seed):
    store = populated_store(kelbax, accounts)
    chooser = random.Random(seed)
    states = {command.name: before_and_after(store, command) for command in COMMANDS}
    done = 0
    faults = {}
    while done < kills:
        command = chooser.choice(COMMANDS)
        before, after, calls = states[command.name]
        at = chooser.randint(1, calls)
        found = kill_and_check(store, command, before, after, at, chooser.random() < 0.5)
        if found is None:
            continue
        done += 1
        for fault in found:
            faults.setdefault(fault, []).append(f"{command.name}@{at}")
    assert faults == {}


def test_killed_at_random_calls(kelbax):
    random_kills(kelbax, kills=24, accounts=2000, seed=5)


@pytest.mark.skipif(os.environ.get("KELBAX_LONG_CRASH_TESTS") != "1", reason="long form: KELBAX_LONG_CRASH_TESTS=1")
def test_killed_at_random_calls_over_a_large_store(kelbax):
    random_kills(kelbax, kills=200, accounts=100000, seed=7)


# ---- calls that fail --------------------------------------------------------------------------

def fail_at_every_call(store, command):
    before, after, calls = before_and_after(store, command)
    faults = {}
    for at in range(1, calls + 1):
        for error in FAILURES:
            for fault in fail_and_check(store, command, before, after, at, error):
                faults.setdefault(fault, []).append(f"{error}@{at}")
    return faults


@pytest.mark.parametrize("command", [*COMMANDS, CONFIGURE], ids=[c.name for c in [*COMMANDS, CONFIGURE]])
def test_failed_call_leaves_the_state_its_answer_tells(kelbax, command):
    if command is CONFIGURE:
        kelbax.write_configuration()
        store = Store(kelbax.directory)
    else:
        store = populated_store(kelbax)
    assert fail_at_every_call(store, command) == {}


def random_failures(kelbax, runs, accounts, seed):
    """Runs whose call at a random point fails, half of them killed at a later call as well."""
    store = populated_store(kelbax, accounts)
    chooser = random.Random(seed)
    states = {command.name: before_and_after(store, command) for command in COMMANDS}
    faults = {}
    for _ in range(runs):
        command = chooser.choice(COMMANDS)
        before, after, calls = states[command.name]
        at = chooser.randint(1, calls)
        error = chooser.choice(FAILURES)
        settings = {"KELBAX_CRASH_AT": chooser.randint(at + 1, calls + 1)} if chooser.random() < 0.5 else {}
        for fault in fail_and_check(store, command, before, after, at, error, **settings):
            faults.setdefault(fault, []).append(f"{command.name}:{error}@{at}/{settings}")
    assert faults == {}


def test_failed_and_then_killed_at_random_calls(kelbax):
    random_failures(kelbax, runs=24, accounts=2000, seed=3)


@pytest.mark.skipif(os.environ.get("KELBAX_LONG_CRASH_TESTS") != "1", reason="long form: KELBAX_LONG_CRASH_TESTS=1")
def test_failed_and_then_killed_at_random_calls_over_a_large_store(kelbax):
    random_failures(kelbax, runs=200, accounts=100000, seed=9)


# ---- a rename that fails ------------------------------------------------------------------------

@pytest.mark.parametrize("command", [c for c in COMMANDS if c.name in ("add", "accept", "password")],
                         ids=lambda command: command.name)
def test_failed_final_rename_is_made_finished_by_the_next_run_even_after_a_kill(kelbax, command):
    store = populated_store(kelbax)
    before, after, calls = before_and_after(store, command)
    failed = store.run(command.args, command.lines, KELBAX_FAIL_RENAME_TO="users")
    # The users file is the last rename but the backup's: the commit point was passed long before.
    assert failed.returncode in command.done, failed.stdout
    assert failed.stderr.endswith(UNFINISHED_WARNING)
    assert (store.data / JOURNAL).exists()
    assert store.snapshot()["users"] == before["users"]
    assert settled_faults(store, command, before, after, failed.returncode) == []
    assert store.snapshot() == after

    # The same run killed at any later call: the next run still lands the change whole.
    faults = {}
    for at in range(1, calls + 1):
        store.restore(before)
        killed = store.run(command.args, command.lines, KELBAX_FAIL_RENAME_TO="users", KELBAX_CRASH_AT=at)
        answer = None if killed.returncode == -9 else killed.returncode
        for fault in settled_faults(store, command, before, after, answer):
            faults.setdefault(fault, []).append(at)
    assert faults == {}


# ---- damaged and hostile journals ---------------------------------------------------------------

def clean(store, before):
    """The files of before, and nothing of the store's own besides the lock file."""
    for name in os.listdir(store.data):
        if (store.data / name).is_symlink():
            os.unlink(store.data / name)
    store.restore(before)
    for name in os.listdir(store.data):
        if name not in DATA_FILES and name != crash_support.LOCK_FILE and not (store.data / name).is_dir():
            os.unlink(store.data / name)


def killed_after_commit_point(store, command, before):
    """The journal of a run of command killed at the first call that leaves one: the store holds
    it, with every new file and second name of the commit still to be renamed."""
    for at in range(1, store.count(command) + 1):
        clean(store, before)
        assert store.run(command.args, command.lines, KELBAX_CRASH_AT=at).returncode == -9
        if (store.data / JOURNAL).exists():
            return at, (store.data / JOURNAL).read_bytes()
    pytest.fail("no kill left a journal")


def outside_victims(tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    for name in ("victim", "kelBaxUserDataFile.Out000", "kelBaxPreviousFile.0"):
        (elsewhere / name).write_bytes(b"not the store's\n")
    return elsewhere


def hostile_journals(store, journal, elsewhere):
    """Damaged journals, and well-sealed ones that would have the store act outside its directory or
    on a link; each with what it plants in the data directory first."""
    entries = journal_entries(journal)
    first, *others = entries.splitlines(keepends=True)
    fields = first.rstrip(b"\n").split(b"\t")
    flipped = b"\t".join([*fields[:3], b"0" if fields[3] == b"1" else b"1"]) + b"\n"
    out = os.path.relpath(elsewhere, store.data).encode()
    data = store.data

    def link(name, target):
        return lambda: os.symlink(target, data / name)

    def nothing():
        pass

    return {
        "an entry line deleted": (journal.replace(first, b"", 1), nothing),
        "a backup flag flipped": (journal.replace(first, flipped, 1), nothing),
        "the end line cut": (journal[:journal.rindex(b"end ")], nothing),
        "a name with a slash, sealed": (seal_journal(b"users\t" + out + b"/kelBaxUserDataFile.Out000\t-\t0\n"),
                                        nothing),
        "a second name with a slash, sealed": (seal_journal(b"users\t-\t" + out + b"/kelBaxPreviousFile.0\t0\n"),
                                               nothing),
        "a target outside, sealed": (seal_journal(b"../elsewhere/victim\t-\t-\t0\n"), nothing),
        "a planted link as the target, sealed": (seal_journal(b"lnk\t-\t-\t0\n"),
                                                 link("lnk", elsewhere / "victim")),
        "a planted link as the new file, sealed": (seal_journal(b"users\tkelBaxUserDataFile.Lnk000\t-\t0\n"),
                                                   link("kelBaxUserDataFile.Lnk000", elsewhere / "victim")),
        "a planted link as the second name, sealed": (seal_journal(b"users\t-\tkelBaxPreviousFile.7\t1\n"),
                                                      link("kelBaxPreviousFile.7", elsewhere / "victim")),
        "a planted link as the backup, sealed": (
            seal_journal(b"users\t-\tkelBaxPreviousFile.7\t1\n"),
            lambda: ((data / "users.backup").unlink(), link("users.backup", elsewhere / "victim")(),
                     (data / "kelBaxPreviousFile.7").write_bytes(b"x"))),
    }


def directory_state(data):
    return {name: os.readlink(data / name) if (data / name).is_symlink() else (data / name).read_bytes()
            for name in os.listdir(data) if name != crash_support.LOCK_FILE and not (data / name).is_dir()}


def test_damaged_or_hostile_journal_is_refused_with_34_and_left_in_place(kelbax, tmp_path):
    store = populated_store(kelbax)
    # Two files and a backup: the journal has entries of every kind.
    invite = next(command for command in COMMANDS if command.name == "invite")
    before = store.snapshot()
    at, journal = killed_after_commit_point(store, invite, before)
    elsewhere = outside_victims(tmp_path)
    outside = directory_state(elsewhere)
    faults = {}
    for case, (text, plant) in hostile_journals(store, journal, elsewhere).items():
        # The killed run's files are there, so that a journal that were used would act on them.
        clean(store, before)
        assert store.run(invite.args, invite.lines, KELBAX_CRASH_AT=at).returncode == -9
        plant()
        (store.data / JOURNAL).write_bytes(text)
        planted = directory_state(store.data)
        answers = [store.run(["-s"], []).returncode,
                   store.run(["-v", "user=nobody.here", "username=Nobody At All"],
                             ["ana.silva", PASSWORDS["ana.silva"]]).returncode]
        found = []
        if answers != [34, 34]:
            found.append(f"answered {answers}")
        if directory_state(store.data) != planted:
            found.append("the data directory changed")
        if directory_state(elsewhere) != outside:
            found.append("a file outside the data directory changed")
        if found:
            faults[case] = found
    assert faults == {}
    # The journal as the run left it is carried out.
    clean(store, before)
    assert store.run(invite.args, invite.lines, KELBAX_CRASH_AT=at).returncode == -9
    assert store.run(["-s"], []).returncode == 0
    assert not (store.data / JOURNAL).exists()


# ---- syncs before renames -----------------------------------------------------------------------

def calls_of(store, command):
    """The run's file calls in order, as (name, paths...) tuples, from the preloaded library's log."""
    log = store.directory / "calls"
    log.unlink(missing_ok=True)
    done = store.run(command.args, command.lines, KELBAX_CALL_LOG=log)
    assert done.returncode in command.done, done.stdout
    def canonical(path):
        # Descriptors are logged under the kernel's name for them; paths as the program gave them.
        return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
    return [(call, *map(canonical, paths)) for call, *paths in
            (line.split("\t") for line in log.read_text().splitlines())]


def unsynced_renames(calls):
    """Renames of a file this run wrote (or created) that came before an fsync of it following its
    last write; each as "source -> target"."""
    written, synced, found = set(), set(), []
    for call, *paths in calls:
        if call in ("write", "fchmod"):
            written.add(paths[0])
            synced.discard(paths[0])
        elif call in ("fsync", "fdatasync"):
            synced.add(paths[0])
        elif call in ("rename", "renameat") and paths[0] in written and paths[0] not in synced:
            found.append(f"{paths[0]} -> {paths[1]}")
    return found


@pytest.mark.parametrize("command", [*COMMANDS, CONFIGURE], ids=[c.name for c in [*COMMANDS, CONFIGURE]])
def test_every_new_file_is_synced_before_it_is_renamed_into_place(kelbax, command):
    if command is CONFIGURE:
        kelbax.write_configuration()
        store = Store(kelbax.directory)
    else:
        store = populated_store(kelbax)
    before = store.snapshot()
    calls = calls_of(store, command)
    after = store.snapshot()
    assert unsynced_renames(calls) == []
    # Every data file the command rewrote got there by a rename of a file it wrote (the backup is
    # the old file's second name), so the check above looked at each of them.
    data = os.path.realpath(store.data)
    renamed_from_new = {os.path.basename(paths[1]) for call, *paths in calls if call in ("rename", "renameat")
                        and os.path.dirname(paths[1]) == data
                        and any(c in ("write", "fchmod") and p[0] == paths[0] for c, *p in calls)}
    changed = {name for name in DATA_FILES if name != "users.backup" and after[name] != before[name]}
    assert changed and changed <= renamed_from_new


def forward_pass_faults(calls, data):
    """What is out of order in the steps after the commit point: every rename of a new file (and
    every removal of a data file) must be synced to the directory before the first second name goes,
    and all of it synced before the journal goes."""
    journal = os.path.join(data, JOURNAL)
    def name(path):
        return os.path.basename(path) if os.path.dirname(path) == data else None
    committed = next((index for index, (call, *paths) in enumerate(calls)
                      if call in ("rename", "renameat") and paths[1] == journal), None)
    if committed is None:
        return ["no journal renamed into place"]
    steps = []
    for call, *paths in calls[committed + 1:]:
        if call in ("fsync", "fdatasync") and paths[0] == data:
            steps.append("sync")
        elif call in ("rename", "renameat") and name(paths[0]):
            steps.append("second name" if name(paths[0]).startswith("kelBaxPreviousFile.") else "rename")
        elif call in ("unlink", "unlinkat") and name(paths[0]):
            if paths[0] == journal:
                steps.append("journal")
            else:
                steps.append("second name" if name(paths[0]).startswith("kelBaxPreviousFile.") else "rename")
    faults = []
    if "journal" not in steps:
        return ["the journal is never removed"]
    steps = steps[:steps.index("journal") + 1]
    first_second_name = steps.index("second name") if "second name" in steps else len(steps) - 1
    last_rename = max((index for index, step in enumerate(steps) if step == "rename"), default=-1)
    if last_rename > first_second_name:
        faults.append("a second name goes before every rename")
    if "sync" not in steps[last_rename + 1:first_second_name]:
        faults.append("no directory sync between the renames and the second names")
    last_change = max(index for index, step in enumerate(steps) if step in ("rename", "second name"))
    if "sync" not in steps[last_change + 1:-1]:
        faults.append("no directory sync before the journal goes")
    return faults


@pytest.mark.parametrize("command", COMMANDS, ids=[c.name for c in COMMANDS])
def test_every_rename_lands_on_disk_before_second_names_and_the_journal_go(kelbax, command):
    store = populated_store(kelbax)
    assert forward_pass_faults(calls_of(store, command), os.path.realpath(store.data)) == []


# ---- a file system without hard links ---------------------------------------------------------

@pytest.mark.parametrize("error", ["EPERM", "EOPNOTSUPP", "EXDEV"])
def test_commit_copies_the_old_files_where_hard_links_are_refused(kelbax, error):
    store = populated_store(kelbax)
    faults = {}
    for command in COMMANDS:
        before, after, _ = before_and_after(store, command)
        done = store.run(command.args, command.lines, KELBAX_FAIL_LINKS=error)
        found = []
        if done.returncode not in command.done:
            found.append(f"answered {done.returncode}")
        if store.snapshot() != after:
            found.append("a state that is not the one after")
        if store.leftovers() or (store.data / JOURNAL).exists():
            found.append("files left behind")
        if any((store.data / name).stat().st_mode & 0o777 != 0o600 for name in DATA_FILES
               if (store.data / name).exists()):
            found.append("a data file that is not private")
        if found:
            faults[command.name] = found
        store.restore(before)
    assert faults == {}


def test_killed_at_every_call_where_hard_links_are_refused(kelbax):
    # Accepting an invitation replaces the users file (with its backup) and the invitations.
    store = populated_store(kelbax)
    command = next(command for command in COMMANDS if command.name == "accept")
    before, after, _ = before_and_after(store, command)
    count_file = store.directory / "count"
    assert store.run(command.args, command.lines, KELBAX_FAIL_LINKS="EXDEV",
                     KELBAX_CRASH_COUNT_FILE=count_file).returncode in command.done
    calls = int(count_file.read_text())
    store.restore(before)
    faults = {}
    for at in range(1, calls + 1):
        store.restore(before)
        killed = store.run(command.args, command.lines, KELBAX_FAIL_LINKS="EXDEV", KELBAX_CRASH_AT=at)
        assert killed.returncode == -9, (at, killed.returncode)
        for fault in settled_faults(store, command, before, after):
            faults.setdefault(fault, []).append(at)
    assert faults == {}


# ---- another writer ---------------------------------------------------------------------------

OTHER_WRITER = "99:other.writer::4:Other Writer:other@x.org\n"


@pytest.mark.parametrize("moment", ["fchmod", "write", "fsync"])
@pytest.mark.parametrize("command", [c for c in COMMANDS if c.name in ("add", "accept", "password")],
                         ids=lambda command: command.name)
def test_users_file_changed_in_place_before_the_commit_is_refused_with_nothing_written(kelbax, command, moment):
    """Another writer that ignores the lock appends to the users file while the run writes its new
    files (after it read the old one): the run refuses, and the other writer's line is all that
    changed."""
    store = populated_store(kelbax)
    before = store.snapshot()
    calls = calls_of(store, command)
    store.restore(before)
    data = os.path.realpath(store.data)
    # The first such call on a new file of the commit, in the data directory.
    at = 1 + next(index for index, (call, *paths) in enumerate(calls)
                  if call == moment and os.path.dirname(paths[0]) == data
                  and os.path.basename(paths[0]).startswith("kelBaxUserDataFile."))
    refused = store.run(command.args, command.lines, KELBAX_TOUCH_AT=at, KELBAX_TOUCH_FILE=store.data / "users",
                        KELBAX_TOUCH_TEXT=OTHER_WRITER)
    assert refused.returncode == 34, refused.stdout
    expected = {**before, "users": before["users"] + OTHER_WRITER.encode()}
    assert store.snapshot() == expected
    assert store.leftovers() == []
    assert not (store.data / JOURNAL).exists()


# ---- what a killed run of older versions may have left ------------------------------------------

def test_leftovers_under_a_reused_id_cannot_take_the_new_account_over(kelbax):
    store = populated_store(kelbax)
    data = kelbax.data_directory
    # An invitation and a request for id 4, whose account is gone: the id is free for the next one.
    with open(data / "invited.users", "a") as invitations:
        invitations.write(f"4:{encoded('Tmp4Left.Behind')}:{CLOCK + 259200}\n")
    with open(data / "requesting.users", "a") as requests:
        requests.write(f"{CLOCK + 604800}:3:4:{encoded('Left.Behind1')}\n")
    add = COMMANDS[0]
    assert store.run(add.args, add.lines).returncode == 0
    users, invitations, requests = parse_state(store.snapshot())
    assert users[4][1] == "elisa.gomes"
    assert 4 not in invitations and 4 not in requests

    # Even with the invitation put back, it opens nothing: the account awaits no acceptance.
    with open(data / "invited.users", "a") as invitations:
        invitations.write(f"4:{encoded('Tmp4Left.Behind')}:{CLOCK + 259200}\n")
    before = store.snapshot()
    taken = store.run(["-t", "user=elisa.gomes"], ["Tmp4Left.Behind", "Taken.Over1", "Taken.Over1"])
    assert taken.returncode == 47, taken.stdout
    removed = store.run(["-j", "user=elisa.gomes"], ["Tmp4Left.Behind"])
    assert removed.returncode == 47, removed.stdout
    assert store.snapshot() == before
    # The account logs in with its own password (no request keeps it waiting).
    own = store.run(["-p"], ["elisa.gomes", "Elisa.123", "Elisa.456", "Elisa.456"])
    assert own.returncode == 0, own.stdout
