"""The administration's lists (kelBaxAdminUsers.cgi) as HTTP sees them: 120 accounts paged at 50,
sorted, searched (the search text escaped wherever the page shows it), the pending requests with
their friends, the locked accounts with their unlocking requests; only profiles 1 and 2 admitted,
a refusal audited; never a password encoding on a page."""

import html
import os
import re
import urllib.parse

import pytest

from conftest import ADMINISTRATOR
from crypt_support import encode
from test_sign_in_page_http import request as sign_in_request

PATH = "/CGIs/kelBaxAdminUsers.cgi"
SIGN_IN = "/CGIs/kelBaxSignIn.cgi"
PASSWORD = "Other.Pass1"
LOCK_TIME = 1798761600        # 2027-01-01 00:00 UTC
UNLOCK_ASKED = 1798848000     # 2027-01-02 00:00 UTC
EXPIRATION = 1799020800       # 2027-01-04 00:00 UTC
FIRST_NAMES = ["ana", "Bruno", "carla", "Davi", "Elisa", "fabio", "Gil"]
LAST_NAMES = ["Silva", "souza", "Lima", "COSTA", "Reis"]


def accounts():
    """(id, nickname, profile, name, e-mail) of the listed store: ana.silva (1), bia.costa (2),
    caio.reis (3), davi.lima (4, asking bia to approve), eva.melo (3, locked, asking to be
    unlocked), then people of profile 3 up to id 119, whose names and addresses repeat in mixed case
    and are out of id order."""
    listed = [(0, ADMINISTRATOR[0], 1, "Ana Maria Silva", "ana@example.org"),
              (1, "bia.costa", 2, "Bia Costa", "bia@example.org"),
              (2, "caio.reis", 3, "Caio Reis", "caio@example.org"),
              (3, "davi.lima", 4, "Davi Lima", "davi@example.org"),
              (4, "eva.melo", 3, "Eva Melo", "eva@example.org")]
    for number in range(5, 120):
        listed.append((number, f"person{(number * 37) % 120:03d}", 3,
                       f"{FIRST_NAMES[number * 3 % 7]} {LAST_NAMES[number * 7 % 5]}",
                       f"{'Mail' if number % 2 else 'mail'}{(number * 53) % 113}@example.org"))
    return listed


def write_store(site):
    administrator = (site.data / "users").read_text().split(":")[2]
    other = encode(PASSWORD)
    lines = [f"{number}:{nickname}:{administrator if number == 0 else other}:{profile}:{name}:{email}"
             for number, nickname, profile, name, email in accounts()]
    (site.data / "users").write_text("\n".join(lines), "ascii")
    (site.data / "requesting.users").write_text(f"{EXPIRATION}:1:3:{other}\n", "ascii")
    (site.data / "locked.users").write_text(f"4:{LOCK_TIME}:{UNLOCK_ASKED}\n", "ascii")
    for name in ("requesting.users", "locked.users"):
        (site.data / name).chmod(0o600)


def request(site, method, path, body=None, cookie=None, client="127.0.0.1"):
    return sign_in_request(site, method, body, client=client, headers={"Cookie": cookie} if cookie else None,
                           path=path)


class Browser:
    """One signed-in account's requests, from an address of its own (sessions are bound to it)."""

    def __init__(self, site, nickname, password, client):
        self.site, self.client = site, client
        status, headers, page = request(site, "POST", SIGN_IN,
                                        {"action": "sign-in", "nickname": nickname, "password": password},
                                        client=client)
        assert status == 200, page
        self.cookie = headers["set-cookie"].split(";", 1)[0]

    def get(self, query=""):
        status, headers, page = request(self.site, "GET", PATH + ("?" + query if query else ""), cookie=self.cookie,
                                        client=self.client)
        # No page of the lists ever shows a stored encoding.
        assert "$6$" not in page and PASSWORD not in page, page
        assert headers["cache-control"] == "no-store"
        return status, page


def nicknames(page):
    return re.findall(r'<td data-label="[^"]*"><a href="kelBaxAdminAccount\.cgi\?user=([^"]+)">', page)


def link(page, identifier):
    """The href of the element with identifier, unescaped, or None when the element is hidden."""
    match = re.search(rf'<a href="([^"]*)" id="{identifier}"[^>]*?( hidden)?>', page)
    assert match, identifier
    return None if match.group(2) else html.unescape(match.group(1))


def folded(text):
    return "".join(c.upper() if "a" <= c <= "z" else c for c in text)


@pytest.fixture(scope="module")
def listed(site):
    write_store(site)
    return site


@pytest.fixture(scope="module")
def administrator(listed):
    return Browser(listed, *ADMINISTRATOR, "127.0.0.21")


def test_without_a_session_the_page_links_to_the_sign_in(listed):
    status, _, page = request(listed, "GET", PATH)
    assert status == 400 and 'href="kelBaxSignIn.cgi"' in page, page
    assert "person" not in page


@pytest.mark.parametrize("query, first, rows, previous, following", [
    ("", 0, 50, None, "?view=users&sort=id&page=2"),
    ("page=2", 50, 50, "?view=users&sort=id", "?view=users&sort=id&page=3"),
    ("page=3", 100, 20, "?view=users&sort=id&page=2", None),
    # Past the end is the last page; what is not a page number is the first.
    ("page=99999999999999999999", 100, 20, "?view=users&sort=id&page=2", None),
    ("page=0", 0, 50, None, "?view=users&sort=id&page=2"),
    ("page=two", 0, 50, None, "?view=users&sort=id&page=2"),
])
def test_pages_of_fifty_in_the_files_order_with_links_to_their_neighbours(administrator, query, first, rows,
                                                                          previous, following):
    status, page = administrator.get(query)
    assert status == 200, page
    expected = [nickname for _, nickname, _, _, _ in accounts()][first:first + rows]
    assert nicknames(page) == expected
    assert f"Accounts {first + 1}\u2013{first + rows} of 120" in page
    assert f"Page {first // 50 + 1} of 3" in page
    assert link(page, "previous") == previous and link(page, "next") == following


@pytest.mark.parametrize("sort, field", [("nickname", 1), ("name", 3), ("email", 4)])
def test_each_order_sorts_every_account_without_regard_to_case_ties_in_id_order(administrator, sort, field):
    expected = [row[1] for row in sorted(accounts(), key=lambda row: (folded(row[field]), row[0]))]
    seen = []
    query = f"sort={sort}"
    while query is not None:
        status, page = administrator.get(query.lstrip("?"))
        assert status == 200, page
        assert f'<option value="{sort}" selected>' in page
        seen += nicknames(page)
        query = link(page, "next")
    assert seen == expected


def test_a_search_keeps_its_criteria_in_the_orders_and_pages_links(administrator):
    status, page = administrator.get("name=silva&email=MAIL&sort=name")
    assert status == 200, page
    expected = [row for row in accounts() if "SILVA" in folded(row[3]) and "MAIL" in folded(row[4])]
    expected.sort(key=lambda row: (folded(row[3]), row[0]))
    assert nicknames(page) == [row[1] for row in expected][:50]
    assert 'id="name" name="name" value="silva"' in page and 'value="MAIL"' in page
    assert link(page, "sort-email") == "?view=users&name=silva&email=MAIL&sort=email"
    status, page = administrator.get("profile=2")
    assert nicknames(page) == ["bia.costa"] and "Accounts 1\u20131 of 1" in page
    status, page = administrator.get("name=nobody")
    assert status == 200 and nicknames(page) == [] and "No account matches." in page


@pytest.mark.parametrize("field, text", [
    ("name", '<script>alert("x")</script>'),
    ("email", "a'onfocus='alert(1)"),
    ("profile", "<b>2</b>"),
])
def test_a_search_with_markup_is_refused_with_its_code_and_shown_only_escaped(administrator, listed, field, text):
    status, page = administrator.get(urllib.parse.urlencode({field: text, "sort": "name"}))
    shown = re.search(r'id="message" role="alert">Invalid argument \(error #(\d+)\)\. A name is searched by', page)
    assert shown, page
    result = listed.kelbax("-S", f"{'username' if field == 'name' else field}={text}")
    # The same code as the search command gives for the same text.
    assert result.status == int(shown.group(1)) == 19, result
    assert status == 400 and nicknames(page) == []
    assert html.escape(text, quote=True).replace("&#x27;", "&#39;") in page
    assert text not in page and "<script>" not in page and "<b>" not in page


def test_the_pending_requests_name_their_friend(administrator):
    status, page = administrator.get("view=requests")
    assert status == 200, page
    assert nicknames(page) == ["davi.lima"]
    row = page.split('user=davi.lima"', 1)[1].split("</tr>", 1)[0]
    assert ">Davi Lima<" in row and ">bia.costa<" in row and ">2027-01-04 00:00<" in row
    assert 'aria-current="page">Pending registration requests' in page


def test_the_locked_accounts_show_their_unlocking_requests_also_to_a_password_administrator(listed, administrator):
    # One session per account: the administrator's is the module's.
    for browser in (administrator, Browser(listed, "bia.costa", PASSWORD, "127.0.0.23")):
        status, page = browser.get("view=locked")
        assert status == 200, page
        assert nicknames(page) == ["eva.melo"]
        row = page.split('user=eva.melo"', 1)[1].split("</tr>", 1)[0]
        assert ">2027-01-01 00:00<" in row and ">Yes (2027-01-02 00:00)<" in row


def test_an_account_locked_after_signing_in_sees_no_list(listed):
    bia = Browser(listed, "bia.costa", PASSWORD, "127.0.0.26")
    locks = listed.data / "locked.users"
    kept = locks.read_text()
    locks.write_text(f"1:{LOCK_TIME}:0\n" + kept, "ascii")
    try:
        for view in ("users", "requests", "locked"):
            status, page = bia.get(f"view={view}")
            assert status == 400 and "(error #67)" in page, page
            assert nicknames(page) == []
    finally:
        locks.write_text(kept, "ascii")
    assert bia.get("view=users")[0] == 200


def test_the_lists_speak_portuguese(administrator):
    status, page = administrator.get("view=locked&language=pt")
    assert status == 200, page
    assert "Contas bloqueadas" in page and "Sim (2027-01-02 00:00)" in page


def test_a_post_changes_nothing_and_is_refused(listed, administrator):
    before = listed.snapshot()
    status, headers, page = request(listed, "POST", PATH, {"view": "users"}, cookie=administrator.cookie,
                                    client=administrator.client)
    assert status == 405 and headers["allow"] == "GET", page
    assert listed.snapshot() == before


def test_a_profile_3_account_gets_none_of_the_lists(listed):
    caio = Browser(listed, "caio.reis", PASSWORD, "127.0.0.24")
    for view in ("users", "requests", "locked", "users&name=silva&page=2", "users&name=%3Cb%3E"):
        status, page = caio.get(f"view={view}")
        assert status == 403 and "Permission denied (error #44)" in page, page
        assert nicknames(page) == [] and "Silva" not in page


def test_a_refusal_is_audited(audited_site):
    site = audited_site
    write_store(site)
    caio = Browser(site, "caio.reis", PASSWORD, "127.0.0.25")
    status, page = caio.get("view=locked")
    assert status == 403, page
    records = site.log.wait_for(2)
    uid = os.getuid()
    assert (records[-1].ident, records[-1].text) == (
        "kelBaxAdminUsers.cgi", f"refused command=list-locked actor=caio.reis account=- uid={uid} result=44")
