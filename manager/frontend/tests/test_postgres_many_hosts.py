"""Two hosts' kelBax over one PostgreSQL store, as separate runs of the real binary: each host has
its own configuration file and data directory (the second holds no data file at all), and 2 x 50
runs at once, half through each host, each changing an account of its own, lose nothing."""
import subprocess

from conftest import KelBax, binary
from postgres_server import configuration_lines, postgres_server  # noqa: F401 (a fixture)

ADMINISTRATOR = ("root.admin", "Admin.pass1")
EACH = 50


def letters(index):
    """index spelt in letters, which nicknames and names are made of."""
    return "".join(chr(ord("a") + int(digit)) for digit in str(index))


def nickname(index):
    return f"user.{letters(index)}"


def spelt(index):
    """The new name of account index, its last word long enough to be kept."""
    return "Nova Nome Dado" + letters(index)


def test_fifty_runs_through_each_host_at_once_lose_nothing(tmp_path, postgres_server):  # noqa: F811
    database = postgres_server.database()
    hosts = []
    for name in ("a", "b"):
        host = KelBax(tmp_path / name)
        host.directory.mkdir()
        host.write_configuration(extra=configuration_lines(postgres_server, database,
                                                           str(host.directory / "role.password")))
        host.data_directory.chmod(0o700)
        hosts.append(host)
    first, second = hosts
    first.add_account(0, *ADMINISTRATOR, 1, "Root Admin", "root@example.org")
    for index in range(2 * EACH):
        first.add_account(index + 1, nickname(index), None, 3, "Old Name Here", f"user{index}@example.org")
    (first.data_directory / "users").chmod(0o600)
    assert first.run("-P").status == 0
    assert first.run("-T").status == 0
    (first.data_directory / "users").unlink()

    # The login's two lines, which every run reads from a file of its own standard input.
    login = tmp_path / "login"
    login.write_text(f"{ADMINISTRATOR[0]}\n{ADMINISTRATOR[1]}\n", "ascii")
    runs = []
    for index in range(2 * EACH):
        output = tmp_path / f"run{index}.out"
        with open(login, "rb") as typed, open(output, "wb") as written:
            runs.append((output, subprocess.Popen(
                [binary(), "-m", f"user={nickname(index)}", f"username={spelt(index)}",
                 f"confirm-username={spelt(index)}"],
                cwd=hosts[index % 2].directory, stdin=typed, stdout=written, stderr=subprocess.STDOUT,
                start_new_session=True)))
    answers = [(run.wait(timeout=120), output.read_text("utf-8", "replace")) for output, run in runs]
    assert [status for status, _ in answers] == [0] * (2 * EACH), answers

    names = postgres_server.sql("SELECT name FROM kelbax_accounts WHERE id > 0 ORDER BY id", database=database)
    assert names.splitlines() == [spelt(index) for index in range(2 * EACH)]
    # Neither host wrote a data file: every change went to the database.
    for host in hosts:
        assert not (host.data_directory / "users").exists()
