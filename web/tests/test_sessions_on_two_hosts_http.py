"""Two hosts' worth of pages on one PostgreSQL store: two lighttpd servers, each with its own
configuration and data directory, sharing the accounts through the database and the web sessions
through one cookies directory (a shared file system in a real deployment). A session started through
one host is honoured by the other, signing out through either ends it, and a lock made through
either host's kelBax ends the account's session wherever it was used."""

import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import ADMINISTRATOR, Site
from crypt_support import encode
from postgres_server import configuration_lines, postgres_server  # noqa: F401 (a fixture)
from smtp_catcher import SmtpCatcher
from test_sign_in_page_http import request, session_value, sign_in, signed_in, token_of

OTHER = ("carla.lima", "Carla.Pass1")


class HostSite(Site):
    """A Site whose configuration names the PostgreSQL store and the hosts' shared cookies directory."""

    def __init__(self, root, mail, cookies, store_lines):
        super().__init__(root, mail)
        self.cookies = cookies
        self.store_lines = store_lines

    def prepare(self):
        super().prepare()
        lines = [line for line in self.configuration.read_text("ascii").splitlines()
                 if not line.startswith("KEL_BAX_COOKIES_DIRECTORY=")]
        lines.append(f"KEL_BAX_COOKIES_DIRECTORY={self.cookies}/")
        self.configuration.write_text("\n".join(lines) + "\n" + self.store_lines, "ascii")


@pytest.fixture(scope="module")
def hosts(postgres_server):  # noqa: F811
    root = Path(tempfile.mkdtemp(prefix="kelBax-hosts-"))
    try:
        (root / "mail").mkdir()
        cookies = root / "shared-cookies"
        cookies.mkdir(mode=0o700)
        database = postgres_server.database()
        with SmtpCatcher(directory=root / "mail") as mail:
            sites = []
            for name in ("a", "b"):
                (root / name).mkdir()
                store = configuration_lines(postgres_server, database, str(root / name / "role.password"))
                site = HostSite(root / name, mail, cookies, store)
                site.prepare()
                sites.append(site)
            first, second = sites
            # The first host's files, with a second account, become the store; the second host's
            # data directory then holds no account at all, so that whatever it finds comes from the
            # database.
            with open(first.data / "users", "a", encoding="ascii") as users:
                users.write(f"\n1:{OTHER[0]}:{encode(OTHER[1])}:3:Carla Lima:carla@example.org")
            assert first.kelbax("-P").status == 0
            moved = first.kelbax("-T")
            assert moved.status == 0, moved.stdout
            (second.data / "users").unlink()
            for site in sites:
                site.start()
            try:
                yield first, second
            finally:
                for site in sites:
                    site.stop()
            for site in sites:
                assert "Sanitizer" not in site.error_log(), site.error_log()
                assert "runtime error" not in site.error_log(), site.error_log()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_a_session_started_through_one_host_is_honoured_and_ended_through_the_other(hosts):
    first, second = hosts
    status, headers, page = sign_in(first)
    assert status == 200 and signed_in(page), page
    value = session_value(headers)
    status, _, page = request(second, "GET", cookie=value)
    assert status == 200 and signed_in(page), page
    # The form token is the session's, whichever host made the page.
    token = token_of(page)
    assert token == token_of(request(first, "GET", cookie=value)[2])
    status, _, page = request(second, "POST", {"action": "sign-out", "token": token}, cookie=value)
    assert status == 200 and "You have signed out." in page, page
    assert not signed_in(request(first, "GET", cookie=value)[2])
    assert not (first.cookies / f"kelBaxSession_{ADMINISTRATOR[0]}").exists()


def test_a_lock_through_either_host_ends_the_session_wherever_it_was_used(hosts):
    first, second = hosts
    status, headers, page = request(first, "POST", {"action": "sign-in", "nickname": OTHER[0],
                                                    "password": OTHER[1]})
    assert status == 200, page
    cookie = headers["set-cookie"].split(";", 1)[0]
    assert request(second, "GET", headers={"Cookie": cookie})[2].count(f">{OTHER[0]}</strong>") == 1
    locked = second.kelbax("-l", f"user={OTHER[0]}", lines=ADMINISTRATOR)
    assert locked.status == 0, locked.stdout
    for site in hosts:
        page = request(site, "GET", headers={"Cookie": cookie})[2]
        assert f">{OTHER[0]}</strong>" not in page and 'name="password"' in page, page
    # And the lock is the store's: the sign-in through the other host meets it.
    status, headers, page = request(first, "POST", {"action": "sign-in", "nickname": OTHER[0],
                                                    "password": OTHER[1]}, client="127.0.0.9")
    assert status == 400 and "(error #67)" in page, page
    assert "set-cookie" not in headers
