"""The sign-in page and the session check of a site whose store is PostgreSQL: the data files are
copied into the tables and the users file then taken away, so that only the accounts table can
answer; a session made by the sign-in page is honoured by the check, until its account is locked
in the tables."""
import re
import shutil
import tempfile
from pathlib import Path

import pytest
from conftest import http_request, ADMINISTRATOR, KELBAX, Site
from postgres_server import configuration_lines, postgres_server  # noqa: F401 (a fixture)
from smtp_catcher import SmtpCatcher

COOKIE = f"kelBaxSession_{ADMINISTRATOR[0]}"
CHECK = "/CGIs/kelBaxSessionCheck.cgi"


@pytest.fixture
def site_on_tables(postgres_server):  # noqa: F811
    root = Path(tempfile.mkdtemp(prefix="kelBax-pg-site-"))
    (root / "mail").mkdir()
    try:
        with SmtpCatcher(directory=root / "mail") as mail:
            site = Site(root, mail)
            site.prepare()
            database = postgres_server.database()
            with open(site.configuration, "a", encoding="ascii") as configuration:
                configuration.write(configuration_lines(postgres_server, database, str(root / "role.password")))
            assert site.kelbax("-P").status == 0
            assert site.kelbax("-T").status == 0
            (site.data / "users").unlink()
            site.database = database
            site.start()
            try:
                yield site
            finally:
                site.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def request(site, method, path, body=None, cookie=None):
    return http_request(site, method, path, body, None if cookie is None else {"Cookie": f"{COOKIE}={cookie}"})


def test_a_session_is_checked_against_the_accounts_table(site_on_tables, postgres_server):  # noqa: F811
    assert KELBAX
    status, headers, page = request(site_on_tables, "POST", "/CGIs/kelBaxSignIn.cgi",
                                    {"action": "sign-in", "nickname": ADMINISTRATOR[0],
                                     "password": ADMINISTRATOR[1]})
    assert status == 200, page
    value = re.match(rf"{COOKIE}=([A-Za-z0-9]{{64}});", headers["set-cookie"]).group(1)
    status, headers, _ = request(site_on_tables, "GET", CHECK, cookie=value)
    assert (status, headers.get("x-remote-user"), headers.get("x-remote-profile")) == (200, ADMINISTRATOR[0], "1")
    assert request(site_on_tables, "GET", CHECK)[0] == 401
    # A lock in the table ends what the session proves.
    postgres_server.sql("INSERT INTO kelbax_locks (user_id, lock_time, unlock_request_time) VALUES (0, 1, 0)",
                        database=site_on_tables.database)
    assert request(site_on_tables, "GET", CHECK, cookie=value)[0] == 401
