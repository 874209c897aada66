"""The administration page that acts, as HTTP sees it: only a signed-in account with the form's token
and the rights over the account changes anything; a lock, a reset and a deletion are confirmed first;
every refusal leaves the data as it was."""

import os
import re

import pytest

from conftest import http_request, ADMINISTRATOR

PATH = "/CGIs/kelBaxAdminAccount.cgi"
SIGN_IN = "/CGIs/kelBaxSignIn.cgi"
# Each person signs in from an address of his own: sessions are bound to it.
ADMIN_CLIENT = "127.0.0.2"
HELPER_CLIENT = "127.0.0.3"
HELPER = ("bruno.costa", "Bruno.Pass1")
PASSWORD_ADMINISTRATOR = ("paula.dias", "Paula.Pass1")


class Browser:
    """One signed-in person: the session cookie and the form token of his sign-in."""

    def __init__(self, site, credentials, client):
        self.site, self.client = site, client
        status, headers, page = raw(site, "POST", SIGN_IN, client=client, body={
            "action": "sign-in", "nickname": credentials[0], "password": credentials[1]})
        assert status == 200, page
        self.cookie = headers["set-cookie"].split(";", 1)[0]
        self.token = re.search(r'name="token" value="([^"]+)"', page).group(1)

    def get(self, query=""):
        return raw(self.site, "GET", PATH + (f"?{query}" if query else ""), client=self.client,
                   headers={"Cookie": self.cookie})

    def post(self, fields, token=True):
        body = {**fields, **({"token": self.token} if token else {})}
        return raw(self.site, "POST", PATH, client=self.client, body=body, headers={"Cookie": self.cookie})


def raw(site, method, path, body=None, headers=None, client="127.0.0.1"):
    return http_request(site, method, path, body, headers, client, timeout=60)


def add_account(site, name, email, profile, password):
    done = site.kelbax("-a", f"username={name}", f"confirm-username={name}", f"email={email}",
                       f"confirm-email={email}", f"profile={profile}", lines=[*ADMINISTRATOR, password, password])
    assert done.status == 0, done.stdout


@pytest.fixture(scope="module")
def people(site):
    add_account(site, "Paula Souza Dias", "paula@example.org", 2, PASSWORD_ADMINISTRATOR[1])
    add_account(site, "Bruno Alves Costa", "bruno@example.org", 3, HELPER[1])
    add_account(site, "Carla Moura Lima", "carla@example.org", 3, "Carla.Pass1")
    add_account(site, "Davi Pinto Rocha", "davi@example.org", 5, "Davi.Pass1")
    return {"admin": Browser(site, ADMINISTRATOR, ADMIN_CLIENT), "helper": Browser(site, HELPER, HELPER_CLIENT)}


def message(page):
    found = re.search(r'id="message" role="alert">([^<]*)<', page)
    return found.group(1) if found else page


def forms_of(page):
    """The actions the page offers, in order."""
    return re.findall(r'name="action" value="(\w+)"', page)


def test_without_a_session_the_page_links_to_the_sign_in(site):
    before = site.snapshot()
    for method, body in (("GET", None), ("POST", {"action": "lock", "user": "carla.lima"})):
        status, headers, page = raw(site, method, PATH + ("?user=carla.lima" if method == "GET" else ""), body=body)
        assert status == 401, page
        assert headers["cache-control"] == "no-store"
        assert 'href="kelBaxSignIn.cgi"' in page and "Sign in first" in page
        assert "<form" not in page
    assert site.snapshot() == before


@pytest.mark.parametrize("query", ["user=", "user=%3Cscript%3Ealert(1)%3C/script%3E", "user=" + "a" * 33,
                                   "user=nobody.here"])
def test_an_account_that_cannot_be_shown_is_refused_and_its_name_is_never_markup(site, people, query):
    status, _, page = people["admin"].get(query)
    assert status == 400, page
    assert "(error #27)" in page or "(error #41)" in page
    assert "<script>" not in page and "<form" not in page


def test_the_new_account_form_has_every_field_labelled_and_the_token(site, people):
    status, headers, page = people["admin"].get()
    assert status == 200, page
    assert headers["cache-control"] == "no-store"
    for name in ("name", "name-confirmation", "email", "email-confirmation", "profile", "password",
                 "password-confirmation"):
        assert re.search(rf'<label for="{name}">[^<]+</label>', page), name
        assert f'id="{name}" name="{name}"' in page
    assert forms_of(page) == ["invite", "add"]
    assert f'name="token" value="{people["admin"].token}"' in page
    assert 'type="password" id="password" name="password" maxlength="32" autocomplete="new-password">' in page


def test_an_accounts_page_shows_its_details_never_its_password_and_offers_only_what_the_caller_may(site, people):
    users = site.data_file("users").decode()
    status, _, page = people["admin"].get("user=carla.lima")
    assert status == 200, page
    assert '<dd id="email">carla@example.org</dd>' in page and '<dd id="profile">3</dd>' in page
    assert '<dd id="state">Active</dd>' in page
    encoding = re.search(r"^\d+:carla\.lima:([^:]+):", users, re.M).group(1)
    assert encoding not in page and "$6$" not in page
    assert forms_of(page) == ["lock", "reset", "name", "email", "profile", "delete"]
    # The administrator's own account is his to rename, not to lock, demote or delete.
    assert forms_of(people["admin"].get(f"user={ADMINISTRATOR[0]}")[2]) == ["name", "email"]
    # A profile-3 account has no rights over another of profile 3, nor over the administrator.
    for account in ("carla.lima", ADMINISTRATOR[0], "paula.dias"):
        status, _, page = people["helper"].get(f"user={account}")
        assert status == 200
        assert forms_of(page) == [] and "You have no rights over this account" in page
        assert '<dd id="state">-</dd>' in page
    # Over a profile-5 account it has the command line's rights.
    assert forms_of(people["helper"].get("user=davi.rocha")[2]) == ["lock", "reset", "name", "email", "profile",
                                                                     "delete"]


# Every action, with the fields a good form would send for it.
ACTIONS = {
    "lock": {"confirmed": "yes"},
    "unlock": {},
    "reset": {"confirmed": "yes"},
    "name": {"name": "Carla Nova Lima", "name-confirmation": "Carla Nova Lima"},
    "email": {"email": "carla.nova@example.org", "email-confirmation": "carla.nova@example.org"},
    "profile": {"profile": "6"},
    "delete": {"confirmed": "yes"},
}


@pytest.mark.parametrize("action", sorted(ACTIONS))
def test_a_post_without_the_token_changes_nothing(site, people, action):
    before, mails = site.snapshot(), len(site.mail.messages())
    status, _, page = people["admin"].post({"action": action, "user": "carla.lima", **ACTIONS[action]}, token=False)
    assert status == 400, page
    assert "(error #64)" in page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


@pytest.mark.parametrize("action", sorted(ACTIONS))
@pytest.mark.parametrize("account", ["carla.lima", "paula.dias", ADMINISTRATOR[0]])
def test_a_crafted_post_out_of_the_callers_rights_gets_44_and_changes_nothing(site, people, action, account):
    before, mails = site.snapshot(), len(site.mail.messages())
    status, _, page = people["helper"].post({"action": action, "user": account, **ACTIONS[action]})
    assert status == 403, page
    assert "Permission denied (error #44)" in page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


@pytest.mark.parametrize("fields, code", [
    ({"action": "name", "name": "Carla 2 Lima", "name-confirmation": "Carla 2 Lima"}, 7),
    ({"action": "name", "name": "Carla Nova Lima", "name-confirmation": "Carla Outra Lima"}, 22),
    ({"action": "name", "name": "Ca", "name-confirmation": "Ca"}, 9),
    ({"action": "name", "name": "<script>alert(1)</script>", "name-confirmation": "x"}, 7),
    ({"action": "email", "email": "carla<at>example.org", "email-confirmation": "x"}, 8),
    ({"action": "email", "email": "carla@example.org", "email-confirmation": "carla@example.org"}, 50),
    ({"action": "profile", "profile": "x"}, 25),
    ({"action": "profile", "profile": "4"}, 25),
    ({"action": "profile", "profile": "1"}, 25),
    ({"action": "unlock"}, 69),
    ({"action": "explode"}, 19),
])
def test_a_bad_value_is_refused_with_its_code_and_changes_nothing(site, people, fields, code):
    before, mails = site.snapshot(), len(site.mail.messages())
    status, _, page = people["admin"].post({"user": "carla.lima", **fields})
    assert status in (400, 500), page
    assert f"(error #{code})" in page, message(page)
    assert "<script" not in page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


@pytest.mark.parametrize("fields, code", [
    ({"action": "invite", "name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos",
      "email": "eva@example.org", "email-confirmation": "eva@example.org", "profile": "1"}, 31),
    ({"action": "invite", "name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos",
      "email": "eva@example.org", "email-confirmation": "eva@example.org", "profile": "0"}, 44),
    # The password is asked for, and checked, before the addition looks at the other accounts.
    ({"name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos", "email": "carla@example.org",
      "email-confirmation": "carla@example.org", "profile": "3"}, 11),
    ({"name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos", "email": "eva@example.org",
      "email-confirmation": "eve@example.org", "profile": "3"}, 8),
    ({"action": "invite", "name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos",
      "email": "carla@example.org", "email-confirmation": "carla@example.org", "profile": "3"}, 50),
    ({"name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos", "email": "eva@example.org",
      "email-confirmation": "eva@example.org", "profile": "3", "password": "Eva.Pass1",
      "password-confirmation": "Eva.Pass2"}, 14),
    ({"name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos", "email": "eva@example.org",
      "email-confirmation": "eva@example.org", "profile": "3", "password": "short",
      "password-confirmation": "short"}, 11),
])
def test_an_addition_with_a_bad_value_is_refused_and_changes_nothing(site, people, fields, code):
    before, mails = site.snapshot(), len(site.mail.messages())
    status, _, page = people["admin"].post({"action": "add", **fields})
    assert status in (400, 403, 500), page
    assert f"(error #{code})" in page, message(page)
    assert site.snapshot() == before and len(site.mail.messages()) == mails


def test_a_profile_3_account_cannot_create_one_of_more_rights(site, people):
    before, mails = site.snapshot(), len(site.mail.messages())
    for action in ("add", "invite"):
        status, _, page = people["helper"].post({
            "action": action, "name": "Eva Rosa Campos", "name-confirmation": "Eva Rosa Campos",
            "email": "eva@example.org", "email-confirmation": "eva@example.org", "profile": "2",
            "password": "Eva.Pass1", "password-confirmation": "Eva.Pass1"})
        assert status == 403 and "(error #44)" in page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


def test_a_lock_asks_to_confirm_first_then_locks_and_says_so(site, people):
    admin = people["admin"]
    before = site.snapshot()
    status, _, page = admin.post({"action": "lock", "user": "davi.rocha"})
    assert status == 200, page
    assert "Lock the account davi.rocha?" in page
    assert '<input type="hidden" name="confirmed" value="yes">' in page
    assert f'<input type="hidden" name="token" value="{admin.token}">' in page
    assert site.snapshot() == before
    status, _, page = admin.post({"action": "lock", "user": "davi.rocha", "confirmed": "yes"})
    assert status == 200, page
    assert "Account locked successfully." in page and "Account: davi.rocha" in page
    assert re.fullmatch(rb"4:\d+:0\n", site.data_file("locked.users"))
    assert "Locked since" in admin.get("user=davi.rocha")[2]
    assert forms_of(admin.get("user=davi.rocha")[2])[0] == "unlock"
    status, _, page = admin.post({"action": "unlock", "user": "davi.rocha"})
    assert status == 200 and "unlocked" in page.lower(), page
    assert site.data_file("locked.users") == b""


def test_the_invitation_and_the_addition_make_the_account_and_say_its_nickname(site, people):
    admin = people["admin"]
    mails = len(site.mail.messages())
    person = {"name": "Gil Ramos Prado", "name-confirmation": "Gil Ramos Prado", "email": "gil@example.org",
              "email-confirmation": "gil@example.org", "profile": "3"}
    status, _, page = admin.post({"action": "invite", **person})
    assert status == 200, page
    assert "User invited successfully!" in page and "gil.prado" in page
    assert len(site.mail.messages()) == mails + 1
    assert re.search(rb"^\d+:gil\.prado::3:Gil Ramos Prado:gil@example\.org$", site.data_file("users"), re.M)
    # The reset of an account awaiting acceptance sends its invitation again.
    status, _, page = admin.post({"action": "reset", "user": "gil.prado"})
    assert "Send the invitation of gil.prado again?" in page
    status, _, page = admin.post({"action": "reset", "user": "gil.prado", "confirmed": "yes"})
    assert status == 200, page
    assert len(site.mail.messages()) == mails + 2

    status, _, page = admin.post({"action": "add", **person, "name": "Hugo Reis Prado",
                                  "name-confirmation": "Hugo Reis Prado", "email": "hugo@example.org",
                                  "email-confirmation": "hugo@example.org", "password": "Hugo.Pass1",
                                  "password-confirmation": "Hugo.Pass1"})
    assert status == 200, page
    assert "Account created successfully!" in page and "hugo.prado" in page and "Hugo.Pass1" not in page
    assert len(site.mail.messages()) == mails + 2
    assert site.kelbax("-s", lines=["hugo.prado", "Hugo.Pass1"]).status == 0


def test_a_deletion_is_confirmed_then_done(site, people):
    admin = people["admin"]
    add_account(site, "Iris Melo Castro", "iris@example.org", 3, "Iris.Pass1")
    status, _, page = admin.post({"action": "delete", "user": "iris.castro"})
    assert status == 200 and "Delete the account iris.castro?" in page
    assert b"iris.castro" in site.data_file("users")
    status, _, page = admin.post({"action": "delete", "user": "iris.castro", "confirmed": "yes"})
    assert status == 200 and "iris.castro" in page, page
    assert b"iris.castro" not in site.data_file("users")
    assert admin.get("user=iris.castro")[0] == 400


def test_a_refusal_for_rights_is_audited_and_a_change_recorded(audited_site):
    site = audited_site
    add_account(site, "Bruno Alves Costa", "bruno@example.org", 3, HELPER[1])
    add_account(site, "Carla Moura Lima", "carla@example.org", 3, "Carla.Pass1")
    helper = Browser(site, HELPER, HELPER_CLIENT)
    admin = Browser(site, ADMINISTRATOR, ADMIN_CLIENT)
    site.log.records()
    uid = os.getuid()
    status, _, _ = helper.post({"action": "lock", "user": "carla.lima", "confirmed": "yes"})
    assert status == 403
    [record] = site.log.wait_for(1)
    assert record.ident == "kelBaxAdminAccount.cgi"
    assert (record.priority & 7, record.text) == (
        4, f"refused command=lock actor={HELPER[0]} account=carla.lima uid={uid} result=44")
    # The confirmation page changes nothing and records nothing.
    assert admin.post({"action": "lock", "user": "carla.lima"})[0] == 200
    assert site.log.records() == []
    assert admin.post({"action": "lock", "user": "carla.lima", "confirmed": "yes"})[0] == 200
    [record] = site.log.wait_for(1)
    assert (record.priority & 7, record.text) == (
        5, f"change command=lock actor={ADMINISTRATOR[0]} account=carla.lima uid={uid} result=0")
    for secret in (HELPER[1], ADMINISTRATOR[1], helper.token, admin.token):
        assert secret.encode() not in record.raw


def test_a_refused_mail_is_a_note_and_the_change_stands(refusing_site):
    site = refusing_site
    admin = Browser(site, ADMINISTRATOR, ADMIN_CLIENT)
    person = {"name": "Joana Lemos Braga", "name-confirmation": "Joana Lemos Braga", "email": "joana@example.org",
              "email-confirmation": "joana@example.org", "profile": "3"}
    status, _, page = admin.post({"action": "invite", **person})
    assert status == 200, page
    assert "User invited successfully!" in page and "(error #36)" in page
    assert "send it again from the account" in page
    assert b":joana.braga::3:" in site.data_file("users")
    status, _, page = admin.post({"action": "lock", "user": "joana.braga", "confirmed": "yes"})
    assert status == 200 and "Account locked successfully." in page and "(error #36)" in page, page
    assert site.data_file("locked.users") != b""
