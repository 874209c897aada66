"""kelBax -b: a backup of the data files taken while other runs change them, checked against the
store's history, restored with the README's own commands, and the restored store used again."""

import fcntl
import hashlib
import os
import pwd
import shutil
import re
import subprocess
import tempfile
from pathlib import Path

import pytest

import crash_support
from conftest import ADMINISTRATOR_UID, KelBax, binary, error_line

ANA = ("ana.silva", "AnaPass.1")  # the administrator, profile 1
PASSWORD = "Parallel.7"
DATA_FILES = ("users", "users.backup", "invited.users", "requesting.users", "locked.users",
              "email-changes.users", "failed-logins.users")
README = Path(__file__).resolve().parents[3] / "README.md"


def letters(number):
    """A word of letters only for number (names take no digits): 0 -> "aa", 1 -> "ab"..."""
    return "".join(chr(ord("a") + int(digit)) for digit in f"{number:02d}")


def person(number):
    name = f"Pessoa Numero Sobre{letters(number)}"
    email = f"p{number}@example.org"
    return [f"username={name}", f"confirm-username={name}", f"email={email}", f"confirm-email={email}"]


def nickname(number):
    return f"pessoa.sobre{letters(number)}"


def manifest(directory):
    return [line.split(":") for line in (directory / "MANIFEST").read_text("ascii").splitlines()]


def lines(directory, name):
    path = directory / name
    return path.read_text("ascii").splitlines() if path.exists() else []


def restore_commands():
    """The restore block of the README, without its first line (the example paths)."""
    text = README.read_text("utf-8")
    block = re.search(r"<!-- restore -->\n```sh\n(.*?)```", text, re.S).group(1)
    first, rest = block.split("\n", 1)
    assert first.startswith("BACKUP=") and " DATA=" in first
    return rest


@pytest.fixture
def store(configured):
    configured.add_account(0, *ANA, 1, "Ana Maria Silva", "ana@example.org")
    os.chmod(configured.data_directory / "users", 0o600)
    return configured


@pytest.mark.parametrize("language,text", [
    ("english", "The backup directory already exists"),
    ("portuguese", "O diretorio da copia de seguranca ja existe"),
])
def test_a_backup_never_writes_into_an_existing_directory(store, language, text):
    (store.directory / "taken").mkdir()
    (store.directory / "file").write_text("x")
    for target in ("taken", "file"):
        done = store.run("-b", f"directory={target}", f"language={language}")
        assert (done.status, done.stdout) == (75, error_line(75, text))
    assert list((store.directory / "taken").iterdir()) == []


def test_a_backup_copies_the_files_privately_with_a_manifest_that_sha256sum_accepts(store, mail):
    done = store.feed("-i", *person(1), "profile=3", lines=ANA)
    assert done.status == 0, done.stdout
    (store.data_directory / "kelBaxDataFiles.lock").touch()
    done = store.run("-b", "directory=copy")
    copy = store.directory / "copy"
    entries = manifest(copy)
    assert done.status == 0
    assert done.stdout == "Backup written to copy:\n" + "".join(":".join(entry) + "\n" for entry in entries)
    # What the store holds, in the documented order; never the lock file.
    assert [entry[0] for entry in entries] == [name for name in DATA_FILES
                                               if (store.data_directory / name).exists()]
    assert {"users", "users.backup", "invited.users"} <= {entry[0] for entry in entries}
    assert sorted(path.name for path in copy.iterdir()) == sorted([entry[0] for entry in entries] + ["MANIFEST"])
    assert copy.stat().st_mode & 0o777 == 0o700
    for name, size, digest in entries:
        content = (copy / name).read_bytes()
        assert content == (store.data_directory / name).read_bytes()
        assert (int(size), digest) == (len(content), hashlib.sha256(content).hexdigest())
        assert (copy / name).stat().st_mode & 0o777 == 0o600
    checked = subprocess.run(["sh", "-c", "awk -F: '{ print $3 \"  \" $1 }' MANIFEST | sha256sum --check --strict"],
                             cwd=copy, capture_output=True)
    assert checked.returncode == 0, checked.stdout
    # A byte changed in the copy is what the manifest's check is for.
    (copy / "users").write_bytes((copy / "users").read_bytes().replace(b"Ana", b"Ama"))
    checked = subprocess.run(["sh", "-c", "awk -F: '{ print $3 \"  \" $1 }' MANIFEST | sha256sum --check --strict"],
                             cwd=copy, capture_output=True)
    assert checked.returncode != 0


def test_a_backup_settles_a_journal_first_and_copies_none(store):
    # A journal that cannot be trusted stops the backup as it stops every reader, and nothing is made.
    (store.data_directory / "kelBaxDataFiles.journal").write_text("garbage\n")
    os.chmod(store.data_directory / "kelBaxDataFiles.journal", 0o600)
    done = store.run("-b", "directory=copy")
    assert done.status == 34
    assert not (store.directory / "copy").exists()


def test_a_backup_refuses_a_data_file_that_is_a_link(store):
    (store.data_directory / "locked.users").symlink_to("/etc/passwd")
    done = store.run("-b", "directory=copy")
    assert done.status in (34, 66), done.stdout
    assert not (store.directory / "copy").exists()


def test_a_backup_of_an_empty_store_holds_no_file_but_its_manifest(configured):
    done = configured.run("-b", "directory=copy")
    assert (done.status, done.stdout) == (0, "Backup written to copy:\n")
    assert [path.name for path in (configured.directory / "copy").iterdir()] == ["MANIFEST"]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_only_the_administrator_uid_makes_a_backup(tmp_path):
    # A store of nobody's own, which nobody may read and list: the backup is still refused him, as the
    # build names uid 0 the administrator.
    assert ADMINISTRATOR_UID == "0"
    base = Path(tempfile.mkdtemp(prefix="kelBax-backup-"))
    try:
        os.chmod(base, 0o755)
        theirs = KelBax(base)
        theirs.write_configuration()
        theirs.add_account(0, *ANA, 1, "Ana Maria Silva", "ana@example.org")
        nobody = pwd.getpwnam("nobody")
        for path in (base, *base.rglob("*")):
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
            os.chmod(path, 0o700 if path.is_dir() else 0o600)

        def as_nobody(*arguments):
            return subprocess.run(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                                   binary(), *arguments], capture_output=True, stdin=subprocess.DEVNULL, cwd=base,
                                  text=True)

        assert as_nobody("-s").returncode == 0
        refused = as_nobody("-b", "directory=copy")
        assert (refused.returncode, refused.stdout) == (44, error_line(44, "Permission denied"))
        assert not (base / "copy").exists()
    finally:
        shutil.rmtree(base)


def run_in_parallel(store, mail):
    """50 changing runs at once: additions of profile 2, invitations and registration requests
    addressed to the administrator. Half of them get their answers at once; once ten of those have
    ended the other half get theirs, and backups are taken one after another until every run has
    ended. Returns the runs and the backups' directories."""
    environment = dict(os.environ)
    runs = []
    for number in range(50):
        kind = ("-a", "-i", "-n")[number % 3] if number % 5 else "-a"
        if kind == "-a":
            arguments, typed = [*person(number), "profile=2"], [*ANA, PASSWORD, PASSWORD]
        elif kind == "-i":
            arguments, typed = [*person(number), "profile=3"], list(ANA)
        else:
            arguments, typed = [*person(number), "friend-email=ana@example.org"], [PASSWORD, PASSWORD]
        child = subprocess.Popen([binary(), kind, *arguments], cwd=store.directory, env=environment,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        runs.append((number, kind, child, "".join(f"{line}\n" for line in typed).encode("ascii")))

    def answer(part):
        for _, _, child, typed in part:
            child.stdin.write(typed)
            child.stdin.close()
            child.stdin = None  # so that communicate() leaves it alone

    answer(runs[:25])
    for _, _, child, _ in runs[:10]:
        child.wait(timeout=300)
    # Each run waits at its first prompt until it is answered: these now race with the backups.
    answer(runs[25:])
    copies = []
    while any(child.poll() is None for _, _, child, _ in runs) and len(copies) < 20:
        copy = store.directory / f"copy-{len(copies)}"
        done = store.run("-b", f"directory={copy}", allow_stderr=True)
        assert done.status == 0, done.stdout
        copies.append(copy)
    for number, kind, child, _ in runs:
        output, _ = child.communicate(timeout=300)
        assert child.returncode == 0, (number, kind, output)
    return [(number, kind) for number, kind, _, _ in runs], copies


def check_is_a_state_of_the_store(copy, data, kinds):
    """The checks on one backup against the store's final files. Returns its accounts."""
    # Every file parses as its kind.
    users = [line.split(":") for line in lines(copy, "users")]
    assert all(len(fields) == 6 and fields[0].isdigit() for fields in users)
    invitations = [line.split(":") for line in lines(copy, "invited.users")]
    assert all(len(fields) == 3 and fields[0].isdigit() and fields[2].isdigit() for fields in invitations)
    requests = [line.split(":") for line in lines(copy, "requesting.users")]
    assert all(len(fields) == 4 and fields[0].isdigit() for fields in requests)

    # Additions append: the backup is a prefix of the store's final history, at least ten commits in,
    # and its users.backup is the users file one commit earlier.
    assert lines(copy, "users") == lines(data, "users")[:len(users)]
    assert len(users) >= 11
    assert lines(copy, "users.backup") == lines(copy, "users")[:-1]
    assert lines(copy, "invited.users") == lines(data, "invited.users")[:len(invitations)]
    assert lines(copy, "requesting.users") == lines(data, "requesting.users")[:len(requests)]

    # Invitations and requests belong to accounts of that same instant, every account awaiting
    # acceptance (no password yet) has its invitation, and every other new account with a password
    # and no request was added by -a.
    ids = {fields[0]: fields for fields in users}
    assert {fields[0] for fields in invitations} == {fields[0] for fields in users if fields[2] == ""}
    for _, friend, newcomer, password in requests:
        assert friend == "0" and newcomer in ids and ids[newcomer][2] == password
    requested = {request[2] for request in requests}
    assert {kinds[fields[1]] for fields in users[1:] if fields[0] in requested} <= {"-n"}
    assert {kinds[fields[1]] for fields in users[1:] if fields[0] not in requested and fields[2] != ""} <= {"-a"}
    assert {kinds[fields[1]] for fields in users[1:] if fields[2] == ""} <= {"-i"}
    return users


def test_a_backup_during_fifty_changes_is_a_state_of_the_store_and_restores_to_a_working_one(store, mail,
                                                                                            monkeypatch):
    # Fifty runs queue for the lock: none may give up, on a slow machine either.
    monkeypatch.setenv("KEL_BAX_STORE_LOCK_TIMEOUT", "300")
    runs, copies = run_in_parallel(store, mail)
    data = store.data_directory
    assert len(lines(data, "users")) == 51
    kinds = {nickname(number): kind for number, kind in runs}
    states = [check_is_a_state_of_the_store(copy, data, kinds) for copy in copies]
    # The first backup was taken while half the runs had just been answered.
    assert copies
    copy, users = copies[0], states[0]

    # Put back with the README's commands while the store is in use: a listing runs meanwhile.
    listing = subprocess.Popen([binary(), "-s"], cwd=store.directory, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    restored = subprocess.run(["sh", "-ec", restore_commands()], capture_output=True,
                              env={**os.environ, "BACKUP": str(copy), "DATA": f"{data}/"})
    assert restored.returncode == 0, restored.stderr
    listing.communicate(timeout=60)
    assert listing.returncode == 0
    for name, _, _ in manifest(copy):
        assert (data / name).read_bytes() == (copy / name).read_bytes()
        assert (data / name).stat().st_mode & 0o777 == 0o600
    for name in DATA_FILES:
        assert (data / name).exists() == (copy / name).exists(), name
    assert not [path.name for path in data.iterdir() if path.name.startswith(".restore.")]

    # The restored store works: an account added before the backup logs in and adds another, which
    # takes the next id; one added after the backup is gone.
    listed = store.run("-s")
    assert listed.status == 0 and f"\n {len(users)} Result(s).\n" in listed.stdout
    before = next(fields for fields in users[1:] if kinds[fields[1]] == "-a")
    added = store.feed("-a", *person(90), "profile=3", lines=[before[1], PASSWORD, PASSWORD, PASSWORD])
    assert added.status == 0, added.stdout
    assert lines(data, "users")[-1].split(":")[:2] == [str(int(users[-1][0]) + 1), nickname(90)]
    assert lines(data, "users.backup") == lines(copy, "users")
    after = next((number for number, kind in runs if kind == "-a" and nickname(number) not in
                  {fields[1] for fields in users}), None)
    if after is not None:
        gone = store.feed("-a", *person(91), "profile=3", lines=[nickname(after), PASSWORD, PASSWORD, PASSWORD])
        assert gone.status == 41, gone.stdout


def test_a_backup_waits_for_a_change_in_progress_and_goes_along_with_readers(store):
    lock_path = store.data_directory / "kelBaxDataFiles.lock"
    lock_path.touch(mode=0o600)
    environment = {**os.environ, "KEL_BAX_STORE_LOCK_TIMEOUT": "1"}
    with open(lock_path, "rb") as held:
        # A change holds the lock exclusively: the backup gives up after the bound, having made nothing.
        fcntl.flock(held, fcntl.LOCK_EX)
        done = subprocess.run([binary(), "-b", "directory=copy"], cwd=store.directory, env=environment,
                              capture_output=True, stdin=subprocess.DEVNULL)
        assert done.returncode == 65, done.stdout
        assert not (store.directory / "copy").exists()
        # Readers hold it shared, as the backup does: it goes on beside them.
        fcntl.flock(held, fcntl.LOCK_SH)
        done = subprocess.run([binary(), "-b", "directory=copy"], cwd=store.directory, env=environment,
                              capture_output=True, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, done.stdout


def same_content(files, other):
    return {name: content or b"" for name, content in files.items()} == \
        {name: content or b"" for name, content in other.items()}


def test_a_backup_after_a_change_killed_at_each_call_is_the_store_before_or_after_it(store):
    # An addition killed at each of its writes, syncs, renames, links and removals in turn: the backup
    # that follows finishes what was committed (no journal is left) and holds the store either as it
    # was or with the addition, every file of the same side.
    data = store.data_directory
    (data / "kelBaxDataFiles.lock").touch(mode=0o600)
    arguments = ["-a", *person(1), "profile=3"]
    typed = [*ANA, PASSWORD, PASSWORD]
    port = crash_support.closed_port()
    initial = crash_support.snapshot(data, DATA_FILES)
    count_file = store.directory / "count"
    done = crash_support.run_under_shim(binary(), store.directory, port, arguments, typed,
                                        KELBAX_CRASH_COUNT_FILE=count_file)
    assert done.returncode == 0, done.stdout
    after = crash_support.snapshot(data, DATA_FILES)
    calls = int(count_file.read_text())
    assert calls > 3
    for call in range(1, calls + 1):
        crash_support.restore(data, initial)
        killed = crash_support.run_under_shim(binary(), store.directory, port, arguments, typed, KELBAX_CRASH_AT=call)
        assert killed.returncode == -9, (call, killed.stdout)
        copy = store.directory / f"copy-{call}"
        backup = store.run("-b", f"directory={copy}", allow_stderr=True)
        assert backup.status == 0, (call, backup.stdout)
        assert not (data / crash_support.JOURNAL).exists(), call
        copied = {name: (copy / name).read_bytes() if (copy / name).exists() else None for name in DATA_FILES}
        assert copied == crash_support.snapshot(data, DATA_FILES), call
        # A run may make a missing small file empty before its first counted call: the same content.
        assert same_content(copied, initial) or same_content(copied, after), call
        assert same_content(copied, after) == (copied["users"] != initial["users"]), call
