"""What the account pages' tests share: accounts of their own written into the site's users file,
HTTP requests from a chosen client address with a session's cookie, and the e-mail change mail."""

import re

from conftest import http_request
from crypt_support import encode

ACCOUNT = "/CGIs/kelBaxAccount.cgi"
CONFIRM = "/CGIs/kelBaxConfirmEmail.cgi"
SIGN_IN = "/CGIs/kelBaxSignIn.cgi"
CONFIRM_LINK = re.compile(r"^(https?://\S+?)/?(CGIs/kelBaxConfirmEmail\.cgi)\?user=(\S+)#key=([A-Za-z0-9./]+)$")


def add_account(site, user_id, nickname, password, name, email, profile=3):
    """Appends an account to the site's users file (ids after the administrator's, in order)."""
    with open(site.data / "users", "a", encoding="utf-8") as users:
        users.write(f"\n{user_id}:{nickname}:{encode(password)}:{profile}:{name}:{email}")


def request(site, method, path, body=None, cookie=None, client="127.0.0.1", headers=None):
    """(status, lower-cased headers, page) of one request; body is a form's fields."""
    headers = dict(headers or {})
    if cookie is not None:
        headers["Cookie"] = cookie
    return http_request(site, method, path, body, headers, client)


def sign_in(site, nickname, password, client):
    """The session's cookie ("name=value") of a sign-in from client."""
    status, headers, page = request(site, "POST", SIGN_IN, {"action": "sign-in", "nickname": nickname,
                                                            "password": password}, client=client)
    assert status == 200, page
    return headers["set-cookie"].split(";", 1)[0]


def token_of(page):
    tokens = set(re.findall(r'name="token" value="([^"]+)"', page))
    assert len(tokens) == 1, page
    return tokens.pop()


def confirmation_link(message):
    """(base, path, user, key) of the e-mail change mail's last line."""
    body = message.parsed.get_body().get_content()
    match = CONFIRM_LINK.match(body.rstrip().rsplit("\n", 1)[-1])
    assert match, body
    return match.groups()
