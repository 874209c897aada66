"""The forgotten-password pages as HTTP sees them: one answer for every address, every request
counted against its client, the mailed link used once and never written into a page or a log."""

import os
import re
import time

from account_support import request
from conftest import ADMINISTRATOR
from crypt_support import encode

FORGOT = "/CGIs/kelBaxForgotPassword.cgi"
RESET = "/CGIs/kelBaxResetPassword.cgi"
SIGN_IN = "/CGIs/kelBaxSignIn.cgi"
LIMIT = int(os.environ.get("KELBAX_FAILED_LOGIN_LIMIT_SETTING", "10"))
ADMINISTRATOR_EMAIL = "ana@example.org"
KEY = re.compile(r"CGIs/kelBaxResetPassword\.cgi\?key=([A-Za-z0-9]{32})")




def ask(site, email, client):
    return request(site, "POST", FORGOT, {"email": email}, client=client)


def add_account(site, account_id, nickname, password, email):
    with open(site.data / "users", "a", encoding="ascii") as users:
        users.write(f"\n{account_id}:{nickname}:{encode(password)}:3:Some Person:{email}")


def mails_to(site, email, count=1):
    """The mails to email once there are count of them: the page answers before it mails."""
    to_email = lambda messages: [message for message in messages if email in message.rcpt_tos]
    return to_email(site.mail.wait_for_messages(lambda messages: len(to_email(messages)) >= count, timeout=20))


def mailed_key(site, email):
    messages = mails_to(site, email)
    assert messages, f"no mail to {email}"
    match = KEY.search(messages[-1].parsed.get_body().get_content())
    assert match, messages[-1].parsed.get_body().get_content()
    return match.group(1)


def comparable(headers):
    return {name: value for name, value in headers.items() if name != "date"}


def test_a_known_and_an_unknown_address_get_the_same_answer(site):
    known = ask(site, ADMINISTRATOR_EMAIL, "127.0.0.20")
    unknown = ask(site, "nobody@example.org", "127.0.0.21")
    assert known[0] == unknown[0] == 200, known[2]
    assert comparable(known[1]) == comparable(unknown[1])
    assert known[2] == unknown[2]
    assert known[1]["cache-control"] == "no-store"
    assert "a link to choose a new password is on its way" in known[2]
    assert "nobody@example.org" not in unknown[2]
    assert len(mails_to(site, ADMINISTRATOR_EMAIL)) == 1
    assert mailed_key(site, ADMINISTRATOR_EMAIL) not in known[2]
    # The Portuguese page says the same for either, too.
    status, headers, page = request(site, "GET", FORGOT + "?language=pt", client="127.0.0.21")
    assert headers["content-language"] == "pt" and "Esqueceu a senha?" in page
    assert 'for="email"' in page and 'type="email"' in page


def test_every_request_counts_until_the_client_is_throttled(site):
    before = len(site.mail.messages())
    for number in range(LIMIT):
        status, _, page = ask(site, f"nobody{number}@example.org", "127.0.0.22")
        assert status == 200, page
    add_account(site, 7, "duda.lopes", "Duda.Pass1", "duda@example.org")
    status, _, page = ask(site, "duda@example.org", "127.0.0.22")
    assert status == 400 and "(error #73)" in page, page
    # Another client is not held back; the account then gets one mail however often it is asked for.
    for client in ("127.0.0.23", "127.0.0.24"):
        status, _, page = ask(site, "duda@example.org", client)
        assert status == 200, page
    assert len(mails_to(site, "duda@example.org")) == 1
    assert [message.rcpt_tos for message in site.mail.messages()[before:]] == [["duda@example.org"]]
    status, _, page = ask(site, "not an address", "127.0.0.24")
    assert status == 400 and "(error #8)" in page, page


def test_the_link_sets_the_password_once_and_ends_the_session(site):
    add_account(site, 8, "bia.nunes", "Bia.Pass1", "bia@example.org")
    status, headers, page = request(site, "POST", SIGN_IN, {"action": "sign-in", "nickname": "bia.nunes",
                                                             "password": "Bia.Pass1"}, client="127.0.0.25")
    assert status == 200, page
    session = headers["set-cookie"].split(";", 1)[0]
    session_file = site.data / "Cookies" / "kelBaxSession_bia.nunes"
    assert session_file.exists()

    status, _, page = ask(site, "bia@example.org", "127.0.0.25")
    assert status == 200, page
    key = mailed_key(site, "bia@example.org")
    assert key.encode() not in site.data_file("password-resets.users")
    link = f"{RESET}?key={key}"

    status, headers, page = request(site, "GET", link, client="127.0.0.26")
    assert status == 200 and 'name="new-password"' in page and 'name="new-password-confirmation"' in page, page
    assert key not in page and "action=" not in page
    assert headers["referrer-policy"] == "no-referrer" and headers["cache-control"] == "no-store"

    # A mistake shows the form again and keeps the link.
    status, _, page = request(site, "POST", link, {"new-password": "New.Pass1",
                                                   "new-password-confirmation": "New.Pass2"}, client="127.0.0.26")
    assert status == 400 and "(error #14)" in page and 'name="new-password"' in page and key not in page, page
    status, headers, page = request(site, "POST", link, {"new-password": "New.Pass1",
                                                         "new-password-confirmation": "New.Pass1"},
                                    client="127.0.0.26")
    assert status == 200 and "Your password has been changed" in page, page
    assert key not in page and "New.Pass1" not in page and 'href="kelBaxSignIn.cgi"' in page
    assert not session_file.exists()
    status, _, page = request(site, "GET", SIGN_IN, client="127.0.0.25", cookie=session)
    assert 'name="password"' in page, page

    for method, body in (("GET", None), ("POST", {"new-password": "Other.Pass1",
                                                  "new-password-confirmation": "Other.Pass1"})):
        status, _, page = request(site, method, link, body, client="127.0.0.26")
        assert status == 400 and "(error #78)" in page and 'href="kelBaxForgotPassword.cgi"' in page, page
    status, _, page = request(site, "POST", SIGN_IN, {"action": "sign-in", "nickname": "bia.nunes",
                                                       "password": "New.Pass1"}, client="127.0.0.27")
    assert status == 200 and '<strong id="nickname">bia.nunes</strong>' in page, page
    assert key not in site.error_log()


def test_an_expired_link_is_refused(site):
    add_account(site, 9, "caio.melo", "Caio.Pass1", "caio@example.org")
    status, _, page = ask(site, "caio@example.org", "127.0.0.28")
    key = mailed_key(site, "caio@example.org")
    resets = site.data / "password-resets.users"
    lines = resets.read_text("ascii").splitlines()
    past = int(time.time()) - 10
    resets.write_text("".join((re.sub(r":\d+$", f":{past}", line) if line.startswith("9:") else line) + "\n"
                              for line in lines), "ascii")
    status, _, page = request(site, "GET", f"{RESET}?key={key}", client="127.0.0.28")
    assert status == 400 and "The password reset link has expired" in page, page
    status, _, page = request(site, "GET", f"{RESET}?key=nonsense", client="127.0.0.28")
    assert status == 400 and "(error #78)" in page, page


def test_no_key_or_password_reaches_the_audit_trail(audited_site):
    site = audited_site
    add_account(site, 5, "rui.vaz", "Rui.Pass1", "rui@example.org")
    status, _, page = ask(site, "rui@example.org", "127.0.0.29")
    assert status == 200, page
    key = mailed_key(site, "rui@example.org")
    status, _, page = request(site, "POST", f"{RESET}?key={key}", {"new-password": "Rui.Pass2",
                                                                  "new-password-confirmation": "Rui.Pass2"},
                              client="127.0.0.29")
    assert status == 200, page
    records = site.log.wait_for(2)
    texts = [(record.ident, record.text) for record in records]
    assert any(ident == "kelBaxResetPassword.cgi" and "command=reset-password actor=rui.vaz account=rui.vaz" in text
               for ident, text in texts), texts
    assert not any(secret.encode() in record.raw for record in records for secret in (key, "Rui.Pass2"))
    assert key not in site.error_log()

