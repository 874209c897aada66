"""Asking for an account and the friend's answers as HTTP sees them: the request makes an account
that waits for its friend, the form's refusals change nothing, every request counts against its
address, and only the friend a request names decides it, with the form's token."""

import os
import re

import pytest

from account_support import request
from conftest import ADMINISTRATOR
from crypt_support import encode

REGISTER = "/CGIs/kelBaxRegister.cgi"
FRIEND_REQUESTS = "/CGIs/kelBaxFriendRequests.cgi"
SIGN_IN = "/CGIs/kelBaxSignIn.cgi"
LIMIT = int(os.environ.get("KELBAX_FAILED_LOGIN_LIMIT_SETTING", "10"))
FRIEND_EMAIL = "ana@example.org"




def registration(name, email, friend=FRIEND_EMAIL, password="New.Pass1"):
    return {"action": "register", "name": name, "name-confirmation": name, "email": email,
            "email-confirmation": email, "friend-email": friend, "password": password,
            "password-confirmation": password}


def register(site, fields, client="127.0.0.1"):
    return request(site, "POST", REGISTER, fields, client=client)


def sign_in(site, nickname, password, client="127.0.0.1"):
    """(status, page, cookie header value or None, form token or None)"""
    status, headers, page = request(site, "POST", SIGN_IN, {"action": "sign-in", "nickname": nickname,
                                                            "password": password}, client=client)
    cookie = headers["set-cookie"].split(";", 1)[0] if "set-cookie" in headers else None
    token = re.search(r'name="token" value="([^"]+)"', page)
    return status, page, cookie, token.group(1) if token else None


def nickname_of(page):
    return re.search(r'<strong id="nickname">([^<]+)</strong>', page).group(1)


def add_account(site, user_id, nickname, password, name, email, profile=3):
    users = site.data / "users"
    kept = users.read_text("ascii").rstrip("\n")
    users.write_text(f"{kept}\n{user_id}:{nickname}:{encode(password)}:{profile}:{name}:{email}\n", "ascii")


def test_a_request_makes_an_account_that_waits_for_its_friend(site):
    mails = len(site.mail.messages())
    status, headers, page = register(site, registration("Joao Pedro Souza", "joao@example.org"), client="127.0.0.30")
    assert status == 200 and headers["cache-control"] == "no-store", page
    assert nickname_of(page) == "joao.souza" and "New.Pass1" not in page
    assert 'href="kelBaxSignIn.cgi"' in page
    [account] = [line for line in site.data_file("users").decode().splitlines() if ":joao.souza:" in line]
    user_id, _, encoded, profile, name, email = account.split(":")
    assert (profile, name, email) == ("4", "Joao Pedro Souza", "joao@example.org") and encoded.startswith("$6$")
    assert any(line.split(":")[1:3] == ["0", user_id] for line in site.data_file("requesting.users").decode().split())
    [mail] = site.mail.messages()[mails:]
    assert mail.rcpt_tos == [FRIEND_EMAIL] and mail.parsed["Subject"] == "Projeto"
    assert mail.parsed.get_body().get_content().count("Joao Pedro Souza") == 3

    # Waiting: its right password does not sign it in.
    status, page, cookie, _ = sign_in(site, "joao.souza", "New.Pass1", client="127.0.0.31")
    assert status == 400 and "(error #53)" in page and cookie is None, page


# One row per refusal of the form: what differs from a good request, and the code shown.
REFUSALS = [
    ({"name-confirmation": "Joao Paulo Souza"}, 22),
    ({"email-confirmation": "joao2@example.org"}, 23),
    ({"password-confirmation": "New.Pass2"}, 14),
    ({"email": "joao+x@example.org", "email-confirmation": "joao+x@example.org"}, 8),
    ({"email": "joao@example.org<b>", "email-confirmation": "joao@example.org<b>"}, 8),
    ({"name": "Joao 3 Souza", "name-confirmation": "Joao 3 Souza"}, 7),
    ({"friend-email": "ana@example org"}, 26),
    ({"password": "short", "password-confirmation": "short"}, 11),
    ({"name": "Jo Souza", "name-confirmation": "Jo Souza"}, 40),
    ({"friend-email": "nobody@example.org"}, 41),
]


@pytest.mark.parametrize("changes,code", REFUSALS, ids=[f"{code}-{'-'.join(c)}" for c, code in REFUSALS])
def test_a_refused_request_changes_nothing_and_mails_no_one(site, changes, code):
    before, mails = site.snapshot(), len(site.mail.messages())
    fields = {**registration("Rita Maria Duarte", "rita@example.org"), **changes}
    status, _, page = register(site, fields, client="127.0.0.32")
    assert status == 400 and f"(error #{code})" in page, page
    assert site.snapshot() == before and len(site.mail.messages()) == mails


def test_every_request_counts_against_its_address_so_no_one_can_walk_or_bomb(site):
    client = "127.0.0.33"
    # Walking the addresses: each guess is an attempt of the address, answered but counted.
    for guess in range(LIMIT):
        status, _, page = register(site, registration("Vera Lucia Campos", "vera@example.org",
                                                      friend=f"guess{guess}@example.org"), client=client)
        assert status == 400 and "(error #41)" in page, page
    # Then not even a good request is looked at: no account, no mail to the friend.
    before, mails = site.snapshot(), len(site.mail.messages())
    status, headers, page = register(site, registration("Vera Lucia Campos", "vera@example.org"), client=client)
    assert status == 429 and "(error #73)" in page, page
    assert site.snapshot() == before and len(site.mail.messages()) == mails
    # The address's window is the sign-in's: it is throttled there too, and another address is not.
    status, page, cookie, _ = sign_in(site, *ADMINISTRATOR, client=client)
    assert status == 400 and "(error #73)" in page and cookie is None, page
    status, _, page = register(site, registration("Vera Lucia Campos", "vera@example.org"), client="127.0.0.34")
    assert status == 200 and nickname_of(page) == "vera.campos", page


def test_the_friend_decides_only_the_requests_addressed_to_him(site):
    add_account(site, 40, "bruno.costa", "Bruno.Pass1", "Bruno Alves Costa", "bruno@example.org")
    # Without a session: the way to sign in, and nothing else.
    status, _, page = request(site, "GET", FRIEND_REQUESTS, client="127.0.0.35")
    assert status == 400 and 'href="kelBaxSignIn.cgi"' in page and "Sign in to see" in page, page

    status, _, page = register(site, registration("Paulo Henrique Lima", "paulo@example.org"), client="127.0.0.35")
    assert status == 200 and nickname_of(page) == "paulo.lima", page
    status, _, page = register(site, registration("Marta Souza Ramos", "marta@example.org",
                                                  friend="bruno@example.org"), client="127.0.0.35")
    assert status == 200 and nickname_of(page) == "marta.ramos", page

    status, _, cookie, _ = sign_in(site, *ADMINISTRATOR, client="127.0.0.36")
    assert status == 200
    status, headers, page = request(site, "GET", FRIEND_REQUESTS, cookie=cookie, client="127.0.0.36")
    assert status == 200 and headers["cache-control"] == "no-store", page
    assert 'id="approve-paulo.lima"' in page and "marta.ramos" not in page
    token = re.search(r'name="token" value="([^"]+)"', page).group(1)

    def decide(action, requester, **extra):
        fields = {"action": action, "requester": requester, "token": token, **extra}
        fields = {name: value for name, value in fields.items() if value is not None}
        return request(site, "POST", FRIEND_REQUESTS, fields, cookie=cookie, client="127.0.0.36")

    before, mails = site.snapshot(), len(site.mail.messages())
    # Bruno's request, posted by Ana: the command line's code, nothing changed.
    for action in ("approve", "disapprove"):
        status, _, page = decide(action, "marta.ramos")
        assert status == 400 and "(error #55)" in page, page
    # Ana's own request without the form's token, or with another: refused, nothing changed.
    for forged in (None, "x" * len(token)):
        status, _, page = decide("approve", "paulo.lima", token=forged)
        assert status == 400 and "(error #64)" in page, page
    status, _, page = request(site, "POST", FRIEND_REQUESTS, {"action": "approve", "requester": "paulo.lima",
                                                              "token": token},
                              cookie=cookie, client="127.0.0.36", headers={"Origin": "http://attacker.example"})
    assert status == 403, page
    assert site.snapshot() == before and len(site.mail.messages()) == mails

    status, _, page = decide("approve", "paulo.lima")
    assert status == 200 and "You approved the request of paulo.lima" in page, page
    assert 'href="?"' in page and "approve-" not in page
    status, _, page = request(site, "GET", FRIEND_REQUESTS, cookie=cookie, client="127.0.0.36")
    assert 'id="approve-paulo.lima"' not in page and 'id="approve-joao.souza"' in page
    [mail] = site.mail.messages()[mails:]
    assert mail.rcpt_tos == ["paulo@example.org"] and "has approved your request" in mail.parsed.get_body().get_content()
    assert mail.parsed.get_body().get_content().count("Ana Maria Silva") == 3
    status, page, newcomer, _ = sign_in(site, "paulo.lima", "New.Pass1", client="127.0.0.37")
    assert status == 200 and newcomer is not None, page
    # Decided once: a second time there is no such request.
    status, _, page = decide("approve", "paulo.lima")
    assert status == 400 and "(error #55)" in page, page

    # Bruno disapproves his: the account goes, and its owner is told.
    status, _, cookie, token = sign_in(site, "bruno.costa", "Bruno.Pass1", client="127.0.0.38")
    status, _, page = request(site, "GET", FRIEND_REQUESTS, cookie=cookie, client="127.0.0.38")
    token = re.search(r'name="token" value="([^"]+)"', page).group(1)
    mails = len(site.mail.messages())
    status, _, page = request(site, "POST", FRIEND_REQUESTS, {"action": "disapprove", "requester": "marta.ramos",
                                                              "token": token}, cookie=cookie, client="127.0.0.38")
    assert status == 200 and "You disapproved the request of marta.ramos" in page, page
    status, _, page = request(site, "GET", FRIEND_REQUESTS, cookie=cookie, client="127.0.0.38")
    assert status == 200 and "No request is waiting for you." in page, page
    assert b":marta.ramos:" not in site.data_file("users")
    [mail] = site.mail.messages()[mails:]
    assert mail.rcpt_tos == ["marta@example.org"] and "has not approved" in mail.parsed.get_body().get_content()


def test_the_pages_speak_portuguese(site):
    status, headers, page = request(site, "GET", REGISTER + "?language=pt", client="127.0.0.39")
    assert status == 200 and headers["content-language"] == "pt" and "Pedir uma conta" in page, page
    for label in ("name", "name-confirmation", "email", "email-confirmation", "friend-email", "password",
                  "password-confirmation"):
        assert f'<label for="{label}">' in page and f'id="{label}"' in page


def test_a_refused_mail_is_said_and_undoes_nothing(refusing_site):
    site = refusing_site
    status, _, page = register(site, registration("Luiza Helena Prado", "luiza@example.org"))
    assert status == 200 and nickname_of(page) == "luiza.prado", page
    assert "(error #36)" in page and "ask your friend to sign in" in page
    assert b":luiza.prado:" in site.data_file("users")

    _, _, cookie, _ = sign_in(site, *ADMINISTRATOR)
    _, _, page = request(site, "GET", FRIEND_REQUESTS, cookie=cookie)
    token = re.search(r'name="token" value="([^"]+)"', page).group(1)
    status, _, page = request(site, "POST", FRIEND_REQUESTS, {"action": "approve", "requester": "luiza.prado",
                                                              "token": token}, cookie=cookie)
    assert status == 200 and "You approved the request of luiza.prado" in page and "(error #36)" in page, page
    status, page, newcomer, _ = sign_in(site, "luiza.prado", "New.Pass1", client="127.0.0.2")
    assert status == 200 and newcomer is not None, page
