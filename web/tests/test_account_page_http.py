"""One's own account as HTTP sees it: what the page shows (escaped), each form's refusals with
nothing changed, the changes by the command line's rules, the e-mail change confirmed by the mailed
link's page, and the unlocking request of a locked owner."""

import os
import re
import time

import pytest

from account_support import (ACCOUNT, CONFIRM, add_account, confirmation_link, request, sign_in,
                             token_of)
from conftest import ADMINISTRATOR
from crypt_support import crypt, encode

DELAY = int(os.environ.get("KELBAX_FAILED_LOGIN_DELAY_SETTING", "2000")) / 1000

# Each test has an account and a client address of its own: one session per account, and the
# throttle counts per address.
MARKUP = ("eva.rocha", "Eva.Pass1", '<b>Eva</b> & "Rocha"', "eva@example.org")
REFUSALS = ("rui.gomes", "Rui.Pass1", "Rui Gomes", "rui@example.org")
PASSWORD = ("ines.melo", "Ines.Pass1", "Ines Melo", "ines@example.org")
NAME = ("joao.reis", "Joao.Pass1", "Joao Reis", "joao@example.org")
EMAIL = ("lia.torres", "Lia.Pass1", "Lia Torres", "lia@example.org")
LOCKED = ("caio.prado", "Caio.Pass1", "Caio Prado", "caio@example.org")
OTHER = ("nina.sales", "Nina.Pass1", "Nina Sales", "nina@example.org")


@pytest.fixture(scope="module")
def accounts(site):
    for user_id, person in enumerate((MARKUP, REFUSALS, PASSWORD, NAME, EMAIL, LOCKED, OTHER), start=1):
        add_account(site, user_id, *person)
    (site.data / "locked.users").write_text("6:1700000000:0\n", "ascii")
    (site.data / "locked.users").chmod(0o600)
    return site


def account_line(site, nickname):
    [line] = [line for line in site.data_file("users").decode().split("\n") if line.split(":")[1] == nickname]
    return line.split(":")


def test_the_page_shows_the_account_escaped_with_a_token_in_every_form(accounts):
    site = accounts
    cookie = sign_in(site, MARKUP[0], MARKUP[1], "127.0.0.21")
    status, headers, page = request(site, "GET", ACCOUNT, cookie=cookie, client="127.0.0.21")
    assert (status, headers["cache-control"], headers["content-language"]) == (200, "no-store", "en"), page
    assert '<dd id="account-name">&lt;b&gt;Eva&lt;/b&gt; &amp; &quot;Rocha&quot;</dd>' in page, page
    assert "<b>Eva</b>" not in page
    assert '<dd id="account-email">eva@example.org</dd>' in page
    assert '<dd id="account-profile">Profile 3</dd>' in page
    token = token_of(page)
    # The three forms, and the sign-out one that posts to the sign-in page.
    assert page.count(f'name="token" value="{token}"') == 4
    assert MARKUP[1] not in page and cookie.split("=", 1)[1] not in page
    # Every field has its label.
    for field in re.findall(r'<input type="(?:text|password|email)" id="([^"]+)"', page):
        assert f'<label for="{field}">' in page, field
    # The administrator's profile by its name, in Portuguese too.
    cookie = sign_in(site, *ADMINISTRATOR, "127.0.0.21")
    status, headers, page = request(site, "GET", ACCOUNT + "?language=pt", cookie=cookie, client="127.0.0.21")
    assert headers["content-language"] == "pt" and '<dd id="account-profile">Administrador (perfil 1)</dd>' in page


def test_without_a_session_the_page_offers_sign_in_and_every_form_is_refused(accounts):
    site = accounts
    status, headers, page = request(site, "GET", ACCOUNT, client="127.0.0.22")
    assert status == 200 and 'href="kelBaxSignIn.cgi"' in page and "You are not signed in." in page, page
    assert 'name="token"' not in page and 'value="request-unlock"' in page
    before = site.snapshot()
    for action, fields in (("change-password", {"old-password": ADMINISTRATOR[1], "new-password": "New.Pass12",
                                                "new-password-confirmation": "New.Pass12"}),
                           ("change-name", {"name": "Ana Souza", "name-confirmation": "Ana Souza"}),
                           ("change-email", {"email": "x@example.org", "email-confirmation": "x@example.org"})):
        status, _, page = request(site, "POST", ACCOUNT, {"action": action, "token": "x" * 64, **fields},
                                  client="127.0.0.22")
        assert status == 401 and 'id="back" href="kelBaxSignIn.cgi"' in page, (action, page)
    for method, body in (("GET", None), ("POST", {"key": "k" * 32, "token": "x" * 64})):
        status, _, page = request(site, method, CONFIRM + "?user=ana.silva", body, client="127.0.0.22")
        assert status == 401 and 'id="back" href="kelBaxSignIn.cgi"' in page, page
    assert site.snapshot() == before


def test_every_form_is_refused_without_its_token_and_for_bad_values(accounts):
    site = accounts
    client = "127.0.0.23"
    cookie = sign_in(site, REFUSALS[0], REFUSALS[1], client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    forms = {
        "change-password": {"old-password": REFUSALS[1], "new-password": "New.Pass12",
                            "new-password-confirmation": "New.Pass12"},
        "change-name": {"name": "Rui Souza", "name-confirmation": "Rui Souza"},
        "change-email": {"email": "rui.new@example.org", "email-confirmation": "rui.new@example.org"},
    }
    before = site.snapshot()
    mails = len(site.mail.messages())
    for action, fields in forms.items():
        for forged in ({}, {"token": "x" * len(token)}, {"token": token[:-1]}):
            status, _, page = request(site, "POST", ACCOUNT, {"action": action, **fields, **forged}, cookie=cookie,
                                      client=client)
            assert status == 400 and "(error #64)" in page, (action, forged, page)
    bad = [
        ({"action": "change-password", "old-password": REFUSALS[1], "new-password": "New.Pass12",
          "new-password-confirmation": "New.Pass13"}, 14),
        ({"action": "change-password", "old-password": REFUSALS[1], "new-password": "short",
          "new-password-confirmation": "short"}, 11),
        ({"action": "change-password", "old-password": REFUSALS[1], "new-password": "x" * 40,
          "new-password-confirmation": "x" * 40}, 11),
        ({"action": "change-name", "name": "Rui Souza", "name-confirmation": "Rui Sousa"}, 22),
        ({"action": "change-name", "name": "<b>Rui</b>", "name-confirmation": "<b>Rui</b>"}, 9),
        ({"action": "change-email", "email": "rui.new@example.org", "email-confirmation": "rui@example.net"}, 23),
        ({"action": "change-email", "email": "not an address", "email-confirmation": "not an address"}, 8),
        ({"action": "change-email", "email": "ana@example.org", "email-confirmation": "ana@example.org"}, 50),
        ({"action": "change-everything"}, 19),
    ]
    for fields, code in bad:
        status, _, page = request(site, "POST", ACCOUNT, {**fields, "token": token}, cookie=cookie, client=client)
        assert status == 400 and f"(error #{code})" in page, (fields, page)
        assert "<b>Rui</b>" not in page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


def test_a_wrong_old_password_is_a_failed_login_and_the_right_one_changes_it(accounts):
    site = accounts
    client = "127.0.0.24"
    nickname, password = PASSWORD[0], PASSWORD[1]
    cookie = sign_in(site, nickname, password, client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    change = {"action": "change-password", "token": token, "new-password": "Fresh.Pass9",
              "new-password-confirmation": "Fresh.Pass9"}
    users = site.data_file("users")
    started = time.monotonic()
    status, _, page = request(site, "POST", ACCOUNT, {**change, "old-password": "Wrong.Pass1"}, cookie=cookie,
                              client=client)
    assert status == 400 and "Incorrect password (error #42)" in page, page
    assert time.monotonic() - started >= DELAY
    assert site.data_file("users") == users
    assert b"ip-127.0.0.24:" in site.data_file("failed-logins.users")

    status, _, page = request(site, "POST", ACCOUNT, {**change, "old-password": password}, cookie=cookie,
                              client=client)
    assert status == 200 and "Your password has been changed." in page, page
    assert "Fresh.Pass9" not in page and password not in page
    # The account's one session stays: the browser that changed the password is still signed in.
    status, _, page = request(site, "GET", ACCOUNT, cookie=cookie, client=client)
    assert f'<dd id="account-nickname">{nickname}</dd>' in page
    encoding = account_line(site, nickname)[2]
    assert crypt("Fresh.Pass9", encoding) == encoding and crypt(password, encoding) != encoding
    assert sign_in(site, nickname, "Fresh.Pass9", client)


def test_the_name_changes_by_the_rules_of_modify(accounts):
    site = accounts
    client = "127.0.0.25"
    cookie = sign_in(site, NAME[0], NAME[1], client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    status, _, page = request(site, "POST", ACCOUNT, {"action": "change-name", "token": token,
                                                      "name": "Joao Pedro Reis", "name-confirmation": "Joao Pedro Reis"},
                              cookie=cookie, client=client)
    assert status == 200 and "Your name has been changed." in page, page
    assert '<dd id="account-name">Joao Pedro Reis</dd>' in page
    assert account_line(site, NAME[0])[4] == "Joao Pedro Reis"


def test_the_email_change_is_confirmed_through_the_mailed_link(accounts):
    site = accounts
    client = "127.0.0.26"
    nickname = EMAIL[0]
    cookie = sign_in(site, nickname, EMAIL[1], client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    before = len(site.mail.messages())
    status, _, page = request(site, "POST", ACCOUNT, {"action": "change-email", "token": token,
                                                      "email": "lia.new@example.org",
                                                      "email-confirmation": "lia.new@example.org"},
                              cookie=cookie, client=client)
    assert status == 200 and "A link that confirms the change has been mailed to the new address." in page, page
    assert "Waiting for the confirmation of the new address: lia.new@example.org" in page
    [message] = site.mail.messages()[before:]
    assert message.rcpt_tos == ["lia.new@example.org"]
    base, path, user, key = confirmation_link(message)
    assert (base, user) == ("http://localhost", nickname)
    # The command line's text and key stay in the mail.
    assert f"kelBax -c user={nickname} key={key}" in message.parsed.get_body().get_content()

    # The link's page: the browser sends no fragment, so the key is nowhere in what the server sees.
    status, headers, page = request(site, "GET", f"{CONFIRM}?user={nickname}", cookie=cookie, client=client)
    assert status == 200 and headers["cache-control"] == "no-store", page
    assert "lia.new@example.org" in page and key not in page
    assert 'action="kelBaxConfirmEmail.cgi"' in page
    confirm_token = token_of(page)
    # Another account's link, a missing token and a wrong key are refused.
    status, _, page = request(site, "GET", f"{CONFIRM}?user=ana.silva", cookie=cookie, client=client)
    assert status == 400 and "This link is for the account ana.silva." in page, page
    status, _, page = request(site, "GET", f"{CONFIRM}?user=%3Cb%3Eana", cookie=cookie, client=client)
    assert status == 400 and "This link is for the account &lt;b&gt;ana." in page and "<b>ana" not in page, page
    for forged in ({}, {"token": "y" * len(confirm_token)}):
        status, _, page = request(site, "POST", CONFIRM, {"key": key, **forged}, cookie=cookie, client=client)
        assert status == 400 and "(error #64)" in page, page
    started = time.monotonic()
    status, _, page = request(site, "POST", CONFIRM, {"key": "A" * len(key), "token": confirm_token}, cookie=cookie,
                              client=client)
    assert status == 400 and "Invalid key (error #38)" in page, page
    assert time.monotonic() - started >= DELAY
    assert account_line(site, nickname)[5] == EMAIL[3]

    status, _, page = request(site, "POST", CONFIRM, {"key": key, "token": confirm_token}, cookie=cookie,
                              client=client)
    assert status == 200 and "Your email address is now lia.new@example.org." in page, page
    assert key not in page
    assert account_line(site, nickname)[5] == "lia.new@example.org"
    notice = site.mail.messages()[-1]
    assert notice.rcpt_tos == [EMAIL[3]]
    # Used once: the change is gone.
    status, _, page = request(site, "POST", CONFIRM, {"key": key, "token": confirm_token}, cookie=cookie,
                              client=client)
    assert status == 400 and "(error #71)" in page, page
    # A change whose key has expired is said to be so by the link's page.
    changes = site.data / "email-changes.users"
    changes.write_text(f"5:lia.late@example.org:{encode('some key')}:1700000000\n", "ascii")
    changes.chmod(0o600)
    status, _, page = request(site, "GET", f"{CONFIRM}?user={nickname}", cookie=cookie, client=client)
    assert status == 400 and "The key has expired (error #72)" in page, page


def test_a_locked_owner_asks_for_unlocking_and_changes_nothing(accounts):
    site = accounts
    client = "127.0.0.27"
    nickname, password = LOCKED[0], LOCKED[1]
    # A session from before the lock.
    (site.data / "locked.users").write_text("", "ascii")
    cookie = sign_in(site, nickname, password, client)
    (site.data / "locked.users").write_text("6:1700000000:0\n", "ascii")
    status, _, page = request(site, "GET", ACCOUNT, cookie=cookie, client=client)
    assert status == 200 and "The account is locked (error #67)" in page and 'value="request-unlock"' in page, page
    assert 'name="token"' not in page
    token = token_of(request(site, "GET", "/CGIs/kelBaxSignIn.cgi", cookie=cookie, client=client)[2])
    before = site.snapshot()
    status, _, page = request(site, "POST", ACCOUNT, {"action": "change-name", "token": token, "name": "Caio Lima",
                                                      "name-confirmation": "Caio Lima"}, cookie=cookie, client=client)
    assert status == 400 and "(error #67)" in page, page
    assert site.snapshot() == before

    status, _, page = request(site, "POST", ACCOUNT, {"action": "request-unlock", "nickname": nickname,
                                                      "password": "Wrong.Pass1"}, client=client)
    assert status == 400 and "The nickname or the password is not right" in page, page
    assert site.data_file("locked.users") == b"6:1700000000:0\n"
    status, _, page = request(site, "POST", ACCOUNT, {"action": "request-unlock", "nickname": nickname,
                                                      "password": password}, client=client)
    assert status == 200 and "Your request has been recorded" in page, page
    assert password not in page
    user_id, locked_at, asked_at = site.data_file("locked.users").decode().strip().split(":")
    assert (user_id, locked_at) == ("6", "1700000000") and int(asked_at) > 0
    # An account that is not locked has nothing to ask.
    status, _, page = request(site, "POST", ACCOUNT, {"action": "request-unlock", "nickname": OTHER[0],
                                                      "password": OTHER[1]}, client=client)
    assert status == 400 and "The account is not locked (error #69)" in page, page


def test_a_form_posted_from_another_site_changes_nothing(accounts):
    site = accounts
    client = "127.0.0.28"
    cookie = sign_in(site, OTHER[0], OTHER[1], client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    before = site.snapshot()
    status, _, page = request(site, "POST", ACCOUNT, {"action": "change-name", "token": token, "name": "Nina Lima",
                                                      "name-confirmation": "Nina Lima"}, cookie=cookie,
                              client=client, headers={"Origin": "http://attacker.example"})
    assert status == 403 and "another site" in page, page
    assert site.snapshot() == before


def test_the_changes_are_audited_without_a_password_key_or_token(audited_site):
    site = audited_site
    client = "127.0.0.29"
    add_account(site, 1, *EMAIL)
    nickname = EMAIL[0]
    cookie = sign_in(site, nickname, EMAIL[1], client)
    token = token_of(request(site, "GET", ACCOUNT, cookie=cookie, client=client)[2])
    for fields in ({"action": "change-password", "old-password": EMAIL[1], "new-password": "Fresh.Pass9",
                    "new-password-confirmation": "Fresh.Pass9"},
                   {"action": "change-email", "email": "lia.new@example.org", "email-confirmation": "lia.new@example.org"}):
        status, _, page = request(site, "POST", ACCOUNT, {**fields, "token": token}, cookie=cookie, client=client)
        assert status == 200, page
    _, _, _, key = confirmation_link(site.mail.messages()[-1])
    confirm_token = token_of(request(site, "GET", f"{CONFIRM}?user={nickname}", cookie=cookie, client=client)[2])
    for tried in ("B" * len(key), key):
        request(site, "POST", CONFIRM, {"key": tried, "token": confirm_token}, cookie=cookie, client=client)
    records = site.log.wait_for(5)
    uid = os.getuid()
    assert [(record.ident, record.text) for record in records] == [
        ("kelBaxSignIn.cgi", f"session command=sign-in actor={nickname} uid={uid} source=ip-{client} event=start"),
        ("kelBaxAccount.cgi", f"change command=change-password actor={nickname} account={nickname} uid={uid} result=0"),
        ("kelBaxAccount.cgi", f"change command=change-email actor={nickname} account={nickname} uid={uid} result=0"),
        ("kelBaxConfirmEmail.cgi", f"failed-login command=confirm-email nickname={nickname} uid={uid} result=38"),
        ("kelBaxConfirmEmail.cgi", f"change command=confirm-email actor={nickname} account={nickname} uid={uid} result=0"),
    ]
    secrets = (EMAIL[1], "Fresh.Pass9", key, token, confirm_token, cookie.split("=", 1)[1])
    assert not any(secret.encode() in record.raw for record in records for secret in secrets)
