"""The commands moved onto the store interface, through the real binary on the PostgreSQL store: a
system's data files copied in by -T, then -q, -v, -p and -D work on the tables alone and leave the
data files as they were."""
import pytest
from conftest import error_line
from postgres_server import postgres_server  # noqa: F401 (a fixture)
from test_postgres_store import ACCOUNTS, configure, data_files, logs_in


@pytest.fixture
def database(postgres_server):  # noqa: F811
    return postgres_server.database()


@pytest.fixture
def on_tables(configured, postgres_server, database):  # noqa: F811
    """The accounts and a request of carla.dias naming root.admin, copied into the tables; the data
    files then lose the request, so that only the tables can show it."""
    for user_id, nickname, password, method, profile, name, email in ACCOUNTS:
        configured.add_account(user_id, nickname, password, profile, name, email, method=method)
    requests = configured.data_directory / "requesting.users"
    requests.write_text("1999999999:0:4:$6$abcdefgh$pending\n", "ascii")
    requests.chmod(0o600)
    configure(configured, postgres_server, database)
    assert configured.run("-P").status == 0
    assert configured.run("-T").status == 0
    requests.write_text("", "ascii")
    return configured


def rows(server, database, statement):
    return server.sql(statement, database=database).splitlines()


def test_requests_decisions_passwords_and_deletions_change_the_tables_only(on_tables, postgres_server,
                                                                            database, mail):  # noqa: F811
    before = data_files(on_tables)
    root = ACCOUNTS[0]
    done = on_tables.run("-q", "user=root.admin")
    assert done.status == 0 and "carla.dias" in done.stdout, done.stdout

    done = on_tables.feed("-v", "user=carla.dias", "username=Carla Lima Dias", lines=[root[1], root[2]])
    assert done.status == 0, done.stdout
    assert rows(postgres_server, database, "SELECT user_id FROM kelbax_requests") == []
    done = on_tables.run("-q", "user=root.admin")
    assert (done.status, done.stdout) == (54, error_line(54, "There is no registration request pending")), done.stdout

    done = on_tables.feed("-p", lines=[root[1], root[2], "Admin.pass2", "Admin.pass2"])
    assert done.status == 0, done.stdout
    assert logs_in(on_tables, root[1], "Admin.pass2")

    done = on_tables.feed("-D", "user=ana.silva", lines=[root[1], "Admin.pass2"])
    assert done.status == 0, done.stdout
    assert rows(postgres_server, database, "SELECT nickname FROM kelbax_accounts ORDER BY id") == [
        "root.admin", "bruno.costa", "carla.dias"]
    assert data_files(on_tables) == before
