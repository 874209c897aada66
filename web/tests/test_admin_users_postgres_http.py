"""The administration's lists on a site whose store is PostgreSQL, the users file taken away: the
signed-in reader is looked up in the accounts table, and a lock put in the locks table since the
sign-in keeps the lists from him."""
import re

from conftest import ADMINISTRATOR
from postgres_server import postgres_server  # noqa: F401 (a fixture)
from test_session_check_postgres_http import site_on_tables  # noqa: F401 (a fixture)
from test_sign_in_page_http import request

PATH = "/CGIs/kelBaxAdminUsers.cgi"
CLIENT = "127.0.0.31"


def nicknames(page):
    return re.findall(r'<td data-label="[^"]*"><a href="kelBaxAdminAccount\.cgi\?user=([^"]+)">', page)


def test_the_lists_read_the_tables_and_honour_a_lock_put_there(site_on_tables, postgres_server):  # noqa: F811
    status, headers, page = request(site_on_tables, "POST",
                                    {"action": "sign-in", "nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]},
                                    client=CLIENT)
    assert status == 200, page
    cookie = {"Cookie": headers["set-cookie"].split(";", 1)[0]}
    status, _, page = request(site_on_tables, "GET", client=CLIENT, headers=cookie, path=PATH)
    assert status == 200, page
    assert nicknames(page) == [ADMINISTRATOR[0]]
    postgres_server.sql("INSERT INTO kelbax_locks (user_id, lock_time, unlock_request_time) VALUES (0, 1, 0)",
                        database=site_on_tables.database)
    for view in ("users", "locked"):
        status, _, page = request(site_on_tables, "GET", client=CLIENT, headers=cookie, path=f"{PATH}?view={view}")
        assert status == 400 and "(error #67)" in page, page
        assert nicknames(page) == []
