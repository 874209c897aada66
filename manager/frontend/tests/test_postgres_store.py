"""The PostgreSQL store through the real binary, against a server of the module's own: -P makes its
tables once, -T copies a system's data files into it and -F copies it back into data files, each in
one transaction that checks every record; the password encodings cross untouched and still log in;
and a run on the data files never loads libpq."""
import os
import subprocess

import pytest
from conftest import KelBax, binary, error_line
from postgres_server import configuration_lines, postgres_server  # noqa: F401 (a fixture)

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "
CREATED = "The tables of the PostgreSQL store were created.\n"
COPIED = "Copied (accounts, invitations, requests, locks, e-mail changes, failed logins): "

# (id, nickname, password, method, profile, name, email): every method kelBax verifies, and a gap at id 2.
ACCOUNTS = [
    (0, "root.admin", "Admin.pass1", "$6$", 1, "Root Admin", "root@example.org"),
    (1, "ana.silva", "Ana.pass1", "$5$", 2, "Ana Maria Silva", "ana@example.org"),
    (3, "bruno.costa", "Bruno.p1", "", 3, "Bruno Alves Costa", "bruno@example.org"),
    (4, "carla.dias", "Carla.pass1", "$1$", 4, "Carla Lima Dias", "carla@example.org"),
]
# The other data files, each with a record or two, as the file store writes them.
OTHER_FILES = {
    "invited.users": "4:$6$abcdefgh$temporary:1999999999\n",
    "requesting.users": "1999999999:0:4:$6$abcdefgh$pending\n",
    "locked.users": "3:1700000100:1700000200\n",
    "email-changes.users": "1:ana.new@example.org:$6$abcdefgh$key:1999999999\n",
    "failed-logins.users": "uid-1000:1700000000\nip-192.0.2.7:1700000050\n",
}


@pytest.fixture
def database(postgres_server):  # noqa: F811
    return postgres_server.database()


def configure(kelbax, server, database, **settings):
    extra = configuration_lines(server, database, str(kelbax.directory / "role.password"))
    return kelbax.write_configuration(extra=extra, **settings)


@pytest.fixture
def system(configured, postgres_server, database):  # noqa: F811
    """A system on data files with every kind of record, its configuration naming the database."""
    for user_id, nickname, password, method, profile, name, email in ACCOUNTS:
        configured.add_account(user_id, nickname, password, profile, name, email, method=method)
    for name, text in OTHER_FILES.items():
        path = configured.data_directory / name
        path.write_text(text, "ascii")
        path.chmod(0o600)
    configure(configured, postgres_server, database)
    return configured


def logs_in(kelbax, nickname, password):
    """-p reaches its own prompts only after a successful login."""
    done = kelbax.feed("-p", lines=[nickname, password, "x", "y"])
    return done.stdout == LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match")


def data_files(kelbax):
    return {path.name: path.read_text("ascii") for path in kelbax.data_directory.iterdir()
            if path.is_file() and not path.name.startswith("kelBaxDataFiles.")}


def test_the_tables_are_made_once(system, postgres_server, database):  # noqa: F811
    assert system.run("-P").stdout == CREATED
    done = system.run("-P", "language=portuguese")
    assert (done.status, done.stdout) == (84, error_line(84, "O banco de dados ja tem as tabelas do kelBax"))
    version = postgres_server.sql("SELECT version FROM kelbax_schema", database=database)
    assert version.strip() == "3"


def test_a_copy_needs_the_tables_of_its_version(system, postgres_server, database):  # noqa: F811
    text = "The database holds no kelBax tables, or tables of another version"
    done = system.run("-T")
    assert (done.status, done.stdout) == (83, error_line(83, text))
    assert system.run("-P").status == 0
    # Tables of version 1, which had no password resets, are refused as well.
    postgres_server.sql("UPDATE kelbax_schema SET version = 1", database=database)
    done = system.run("-T")
    assert (done.status, done.stdout) == (83, error_line(83, text))


def test_files_to_the_database_and_back_keep_every_record_and_password(system, postgres_server,
                                                                       database):  # noqa: F811
    before = data_files(system)
    assert system.run("-P").status == 0
    done = system.run("-T")
    assert (done.status, done.stdout) == (0, COPIED + "4, 1, 1, 1, 1, 2.\n"), done.stdout
    # The source is left as it was.
    assert data_files(system) == before
    rows = postgres_server.sql("SELECT id, nickname, password FROM kelbax_accounts ORDER BY id", database=database)
    assert rows.splitlines() == [line.split(":", 3)[0] + "|" + line.split(":", 3)[1] + "|" + line.split(":")[2]
                                 for line in system.users_lines()]

    # The same system on the PostgreSQL store: every password logs in there, and the lock holds.
    for user_id, nickname, password, _, _, _, _ in ACCOUNTS:
        if user_id == 0 or user_id == 1:
            assert logs_in(system, nickname, password), nickname
            assert not logs_in(system, nickname, password[:-1] + "Z"), nickname
    done = system.feed("-p", lines=["bruno.costa", "Bruno.p1"])
    assert done.stdout == LOGIN_PROMPTS + error_line(67, "The account is locked")
    assert data_files(system) == before

    # Into a second system's empty data directory, over the same database.
    other = KelBax(system.directory / "second")
    other.directory.mkdir()
    configure(other, postgres_server, database)
    other.data_directory.chmod(0o700)
    # The failed logins on the way were counted in the database, and the old ones pruned.
    failures = postgres_server.sql("SELECT source || ':' || time FROM kelbax_failed_logins ORDER BY seq",
                                   database=database).splitlines()
    assert len(failures) == 2 and all(failure.startswith(f"uid-{os.getuid()}:") for failure in failures)
    done = other.run("-F")
    assert (done.status, done.stdout) == (0, COPIED + "4, 1, 1, 1, 1, 2.\n"), done.stdout
    after = data_files(other)
    assert after["users"].split("\n") == before["users"].rstrip("\n").split("\n")
    for name, text in OTHER_FILES.items():
        assert after[name] == (text if name != "failed-logins.users" else "".join(f"{f}\n" for f in failures)), name
    for user_id, nickname, password, _, _, _, _ in ACCOUNTS:
        done = other.feed("-p", lines=[nickname, password])
        if user_id == 3:
            # The lock came along too: the right password, then the lock.
            assert done.stdout == LOGIN_PROMPTS + error_line(67, "The account is locked")
            continue
        if user_id == 4:
            # And so did the request that awaits its friend.
            assert done.stdout == LOGIN_PROMPTS + error_line(53, "User still awaiting for approval")
            continue
        assert logs_in(other, nickname, password), nickname
        assert not logs_in(other, nickname, password[:-1] + "Z"), nickname


def test_a_copy_goes_only_into_an_empty_store(system, postgres_server, database):  # noqa: F811
    assert system.run("-P").status == 0
    assert system.run("-T").status == 0
    text = "The store to copy into is not empty"
    done = system.run("-T")
    assert (done.status, done.stdout) == (85, error_line(85, text))
    done = system.run("-F")
    assert (done.status, done.stdout) == (85, error_line(85, text))
    count = postgres_server.sql("SELECT count(*) FROM kelbax_accounts", database=database)
    assert count.strip() == "4"


def test_an_unreachable_server_and_a_missing_password_file(system, postgres_server, database):  # noqa: F811
    elsewhere = system.directory / "no-server"
    elsewhere.mkdir()
    extra = configuration_lines(postgres_server, database, str(system.directory / "role.password"))
    extra = extra.replace(f"HOST={postgres_server.socket_directory}", f"HOST={elsewhere}")
    system.write_configuration(extra=extra)
    done = system.run("-P")
    assert (done.status, done.stdout) == (81, error_line(81, "The database cannot be reached"))
    extra = configuration_lines(postgres_server, database, str(system.directory / "role.password"))
    system.write_configuration(extra=extra + f"KEL_BAX_POSTGRESQL_PASSWORD_FILE={system.directory}/absent\n")
    done = system.run("-P")
    assert (done.status, done.stdout) == (29, error_line(29, "Could not open file"))


@pytest.mark.parametrize("line", [
    "KEL_BAX_STORE=sqlite",
    "KEL_BAX_POSTGRESQL_URI=mysql://host/db",
    # A password belongs in the password file, never in the configuration.
    "KEL_BAX_POSTGRESQL_URI=postgresql://kelbax:secret@host/db",
    "KEL_BAX_POSTGRESQL_PORT=65536",
    "KEL_BAX_POSTGRESQL_PASSWORD_FILE=relative/file",
    "KEL_BAX_POSTGRESQL_DATABASE=drop;table",
])
def test_bad_connection_settings_are_refused(configured, line):
    configured.write_configuration(extra=line + "\n")
    done = configured.run("-P")
    assert done.status == 20, done.stdout


def test_a_run_on_the_data_files_never_loads_libpq(system, postgres_server, database):  # noqa: F811
    # The connection keys are there, but the store is the files.
    extra = configuration_lines(postgres_server, database, str(system.directory / "role.password"))
    system.write_configuration(extra=extra.replace("KEL_BAX_STORE=postgresql", "KEL_BAX_STORE=files"))
    linked = subprocess.run(["ldd", binary()], capture_output=True, text=True, check=True).stdout
    assert "libpq" not in linked
    environment = dict(os.environ, LD_DEBUG="files")
    done = subprocess.run([binary(), "-s"], cwd=system.directory, capture_output=True, text=True, env=environment,
                          timeout=60)
    assert done.returncode == 0
    assert "libpq" not in done.stderr
    # The same run on the PostgreSQL store's commands does load it.
    done = subprocess.run([binary(), "-P"], cwd=system.directory, capture_output=True, text=True, env=environment,
                          timeout=60)
    assert "libpq.so.5" in done.stderr


def test_a_uri_names_the_database_and_the_keys_beside_it_override_its_parts(configured, postgres_server,
                                                                            database):  # noqa: F811
    secret = configured.directory / "role.password"
    configuration_lines(postgres_server, database, str(secret))
    uri = f"postgresql:///no_such_database?host={postgres_server.socket_directory}"
    configured.write_configuration(extra=f"KEL_BAX_STORE=postgresql\nKEL_BAX_POSTGRESQL_URI={uri}\n"
                                         f"KEL_BAX_POSTGRESQL_USER=kelbax\nKEL_BAX_POSTGRESQL_PASSWORD_FILE={secret}\n")
    done = configured.run("-P")
    assert (done.status, done.stdout) == (81, error_line(81, "The database cannot be reached"))
    configured.write_configuration(extra=f"KEL_BAX_STORE=postgresql\nKEL_BAX_POSTGRESQL_URI={uri}\n"
                                         f"KEL_BAX_POSTGRESQL_DATABASE={database}\nKEL_BAX_POSTGRESQL_USER=kelbax\n"
                                         f"KEL_BAX_POSTGRESQL_PASSWORD_FILE={secret}\n")
    assert configured.run("-P").stdout == CREATED
