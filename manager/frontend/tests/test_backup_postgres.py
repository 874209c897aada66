"""kelBax -b on the PostgreSQL store: the records of one snapshot of the database, written as the
data files of a file store (whatever the data directory holds), with the manifest of the file
store's backup; a directory that -T copies into an empty database as it stands."""
import hashlib
import shutil
import subprocess

import pytest
from conftest import KelBax, error_line
from postgres_server import configuration_lines, postgres_server  # noqa: F401 (a fixture)

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "
COPIED = "Copied (accounts, invitations, requests, locks, e-mail changes, failed logins): "

# (id, nickname, password, profile, name, email), with a gap at id 2.
ACCOUNTS = [
    (0, "root.admin", "Admin.pass1", 1, "Root Admin", "root@example.org"),
    (1, "ana.silva", "Ana.pass1", 2, "Ana Maria Silva", "ana@example.org"),
    (3, "bruno.costa", "Bruno.p1", 3, "Bruno Alves Costa", "bruno@example.org"),
]
OTHER_FILES = {
    "invited.users": "3:$6$abcdefgh$temporary:1999999999\n",
    "requesting.users": "",
    "locked.users": "1:1700000100:0\n",
    "email-changes.users": "0:root.new@example.org:$6$abcdefgh$key:1999999999\n",
    "failed-logins.users": "ip-192.0.2.7:1999999000\n",
}


def configure(kelbax, server, database):
    extra = configuration_lines(server, database, str(kelbax.directory / "role.password"))
    return kelbax.write_configuration(extra=extra)


def manifest(directory):
    return [line.split(":") for line in (directory / "MANIFEST").read_text("ascii").splitlines()]


@pytest.fixture
def system(configured, postgres_server):  # noqa: F811
    """A system moved onto its own database by -T, whose data files then go: from there on the
    database alone holds the accounts."""
    for user_id, nickname, password, profile, name, email in ACCOUNTS:
        configured.add_account(user_id, nickname, password, profile, name, email)
    for name, text in OTHER_FILES.items():
        path = configured.data_directory / name
        path.write_text(text, "ascii")
        path.chmod(0o600)
    configure(configured, postgres_server, postgres_server.database())
    assert configured.run("-P").status == 0
    assert configured.run("-T").stdout == COPIED + "3, 1, 0, 1, 1, 1.\n"
    expected = {path.name: path.read_text("ascii") for path in configured.data_directory.iterdir()
                if path.is_file() and not path.name.startswith("kelBaxDataFiles.")}
    for name in expected:
        (configured.data_directory / name).unlink()
    configured.expected = expected
    return configured


def test_a_backup_holds_the_database_records_as_data_files(system):
    # A change made on the database shows in the backup: it is the database, not some files.
    done = system.feed("-p", lines=["root.admin", "Admin.pass1", "Admin.pass2", "Admin.pass2"])
    assert done.status == 0, done.stdout
    done = system.run("-b", "directory=copy")
    copy = system.directory / "copy"
    entries = manifest(copy)
    assert done.status == 0, done.stdout
    assert done.stdout == "Backup written to copy:\n" + "".join(":".join(entry) + "\n" for entry in entries)
    # The files -F writes, in the file store's backup order; no backup generation of the users file.
    assert [entry[0] for entry in entries] == ["users", "invited.users", "requesting.users", "locked.users",
                                               "email-changes.users", "failed-logins.users"]
    assert sorted(path.name for path in copy.iterdir()) == sorted([entry[0] for entry in entries] + ["MANIFEST"])
    assert copy.stat().st_mode & 0o777 == 0o700
    for name, size, digest in entries:
        content = (copy / name).read_bytes()
        assert (int(size), digest) == (len(content), hashlib.sha256(content).hexdigest())
        assert (copy / name).stat().st_mode & 0o777 == 0o600
        if name != "users":
            assert content.decode("ascii") == system.expected[name], name
    users = (copy / "users").read_text("ascii").split("\n")
    before = system.expected["users"].rstrip("\n").split("\n")
    assert [line.split(":")[0] for line in users] == ["0", "1", "3"]
    assert users[1:] == before[1:]
    assert users[0] != before[0] and users[0].split(":")[1] == "root.admin"
    checked = subprocess.run(["sh", "-c", "awk -F: '{ print $3 \"  \" $1 }' MANIFEST | sha256sum --check --strict"],
                             cwd=copy, capture_output=True)
    assert checked.returncode == 0, checked.stdout
    # Nothing was written into the data directory.
    assert not any(path.is_file() and not path.name.startswith("kelBaxDataFiles.")
                   for path in system.data_directory.iterdir())


def test_a_backup_moves_into_an_empty_database_and_every_password_logs_in(system, postgres_server):  # noqa: F811
    assert system.run("-b", "directory=copy").status == 0
    restored = KelBax(system.directory / "restored")
    restored.directory.mkdir()
    shutil.copytree(system.directory / "copy", restored.data_directory)
    (restored.data_directory / "MANIFEST").unlink()
    restored.data_directory.chmod(0o700)
    configure(restored, postgres_server, postgres_server.database())
    assert restored.run("-P").status == 0
    done = restored.run("-T")
    assert (done.status, done.stdout) == (0, COPIED + "3, 1, 0, 1, 1, 1.\n")
    done = restored.feed("-p", lines=["root.admin", "Admin.pass1", "x", "y"])
    assert done.stdout == LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match")
    # The lock came along.
    done = restored.feed("-p", lines=["ana.silva", "Ana.pass1"])
    assert done.stdout == LOGIN_PROMPTS + error_line(67, "The account is locked")


def test_a_database_that_cannot_be_read_leaves_no_backup(system, postgres_server):  # noqa: F811
    elsewhere = system.directory / "no-server"
    elsewhere.mkdir()
    extra = configuration_lines(postgres_server, postgres_server.database(), str(system.directory / "role.password"))
    system.write_configuration(extra=extra.replace(f"HOST={postgres_server.socket_directory}", f"HOST={elsewhere}"))
    done = system.run("-b", "directory=copy")
    assert (done.status, done.stdout) == (81, error_line(81, "The database cannot be reached"))
    assert not (system.directory / "copy").exists()
    # A database without the tables.
    configure(system, postgres_server, postgres_server.database())
    done = system.run("-b", "directory=copy", "language=portuguese")
    assert done.status == 83, done.stdout
    assert not (system.directory / "copy").exists()
