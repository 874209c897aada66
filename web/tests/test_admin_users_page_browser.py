"""The administration's lists in headless Chromium: the administrator signs in on the real sign-in
page, pages through 120 accounts, sorts, searches, sees a pending request and a locked account with
its unlocking request; a profile-3 account is refused. Screenshots at desktop and phone width."""

from conftest import ADMINISTRATOR, SCREENSHOTS
from test_admin_users_page_http import PASSWORD, accounts, folded, write_store


def rows(report):
    """The nicknames the page lists, in order: the links to the account page."""
    return [link["text"] for link in report["links"] if "kelBaxAdminAccount.cgi?user=" in link["href"]]


def test_an_administrator_pages_sorts_and_searches_then_sees_requests_and_locks(drive, site):
    write_store(site)
    base = f"http://127.0.0.1:{site.port}/CGIs/"
    shot = lambda name, width, context="main": {"screenshot": str(SCREENSHOTS / f"admin-users-{name}-{width}.png"),
                                                "width": width, "context": context}
    seen = drive([
        {"goto": base + "kelBaxSignIn.cgi"},
        {"fill": {"nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}},
        {"click": "#sign-in"},
        {"goto": base + "kelBaxAdminUsers.cgi"}, shot("1-list", 900), shot("1-list", 390),      # 3
        {"click": "#next"}, {"click": "#next"}, shot("2-last-page", 900),                      # 6, 7
        {"click": "#previous"},                                                                 # 9
        {"click": "#sort-name"}, shot("3-by-name", 900), shot("3-by-name", 390),               # 10
        {"fill": {"name": "silva"}}, {"click": "#search"}, shot("4-search", 900),              # 14
        {"fill": {"name": "<b>Ana</b>"}}, {"click": "#search"}, shot("5-refused-search", 390),  # 17
        {"click": "#view-requests"}, shot("6-requests", 900), shot("6-requests", 390),         # 19
        {"click": "#view-locked"}, shot("7-locked", 900), shot("7-locked", 390),               # 22
        {"context": "caio", "goto": base + "kelBaxSignIn.cgi"},
        {"context": "caio", "fill": {"nickname": "caio.reis", "password": PASSWORD}},
        {"context": "caio", "click": "#sign-in"},
        {"context": "caio", "goto": base + "kelBaxAdminUsers.cgi"}, shot("8-refused", 900, "caio"),  # 28
    ])
    everyone = [row[1] for row in accounts()]
    first = seen[3]
    assert first["status"] == 200 and first["title"] == "Users"
    assert rows(first) == everyone[:50] and "Accounts 1\u201350 of 120" in first["text"]
    # Every search field has its label.
    assert {(i["name"], i["label"]) for i in first["inputs"] if i["type"] != "hidden"} == {
        ("name", "Name contains"), ("email", "E-mail contains"), ("profile", "Profile"), ("sort", "Sort by")}
    assert seen[6]["status"] == 200 and rows(seen[6]) == everyone[50:100]
    assert rows(seen[7]) == everyone[100:] and "Page 3 of 3" in seen[7]["text"]
    assert rows(seen[9]) == everyone[50:100]
    by_name = [row[1] for row in sorted(accounts(), key=lambda row: (folded(row[3]), row[0]))]
    assert rows(seen[10]) == by_name[:50]
    found = [row for row in accounts() if "SILVA" in folded(row[3])]
    found.sort(key=lambda row: (folded(row[3]), row[0]))
    # The search keeps the order chosen.
    assert rows(seen[14]) == [row[1] for row in found][:50]
    refused = seen[17]
    assert refused["status"] == 400 and "Invalid argument" in refused["text"] and rows(refused) == []
    assert [i["value"] for i in refused["inputs"] if i["name"] == "name"] == ["<b>Ana</b>"]
    requests = seen[19]
    assert rows(requests) == ["davi.lima"] and "bia.costa" in requests["text"]
    locked = seen[22]
    assert rows(locked) == ["eva.melo"] and "Yes (2027-01-02 00:00)" in locked["text"]
    assert seen[28]["status"] == 403 and "Permission denied" in seen[28]["text"] and rows(seen[28]) == []
    for report in seen:
        assert "$6$" not in report.get("text", "")
