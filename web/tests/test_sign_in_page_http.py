"""The sign-in page as HTTP sees it: a session at every sign-in, bound to its address, ended by
signing out, by idleness and by its lifetime; a wrong password refused after the delay."""

import os
import re
import struct
import time

import pytest

from conftest import http_request, ADMINISTRATOR

PATH = "/CGIs/kelBaxSignIn.cgi"
DELAY = int(os.environ.get("KELBAX_FAILED_LOGIN_DELAY_SETTING", "2000")) / 1000
IDLE = int(os.environ.get("KELBAX_SESSION_IDLE_SETTING", "1800"))
COOKIE = f"kelBaxSession_{ADMINISTRATOR[0]}"


def request(site, method, body=None, cookie=None, client="127.0.0.1", headers=None, path=PATH):
    headers = dict(headers or {})
    if cookie is not None:
        headers["Cookie"] = "; ".join(filter(None, [headers.get("Cookie"), f"{COOKIE}={cookie}"]))
    return http_request(site, method, path, body, headers, client)


def sign_in(site, password=ADMINISTRATOR[1], client="127.0.0.1"):
    return request(site, "POST", {"action": "sign-in", "nickname": ADMINISTRATOR[0], "password": password},
                   client=client)


def session_value(headers):
    match = re.fullmatch(rf"{COOKIE}=([A-Za-z0-9]{{64}}); expires=[^;]+; HttpOnly; SameSite=Lax; Path=/",
                         headers["set-cookie"])
    assert match, headers["set-cookie"]
    return match.group(1)


def token_of(page):
    return re.search(r'name="token" value="([^"]+)"', page).group(1)


def signed_in(page):
    return f'<strong id="nickname">{ADMINISTRATOR[0]}</strong>' in page


def session_file(site):
    return site.data / "Cookies" / COOKIE


def test_signing_in_starts_a_fresh_session_each_time_and_signing_out_ends_it(site):
    status, headers, page = sign_in(site)
    assert (status, headers["cache-control"]) == (200, "no-store"), page
    first = session_value(headers)
    assert signed_in(page) and ADMINISTRATOR[1] not in page and first not in page
    assert session_file(site).stat().st_mode & 0o777 == 0o600
    status, _, page = request(site, "GET", cookie=first)
    assert status == 200 and signed_in(page)

    # A second sign-in replaces the session: the first browser's cookie no longer counts.
    status, headers, page = sign_in(site)
    second = session_value(headers)
    assert second != first
    assert not signed_in(request(site, "GET", cookie=first)[2])
    status, _, page = request(site, "GET", cookie=second)
    assert signed_in(page)
    token = token_of(page)

    # A post from another site carries the cookie but not the token: nothing ends.
    for forged in ({"action": "sign-out"}, {"action": "sign-out", "token": "x" * len(token)}):
        status, _, page = request(site, "POST", forged, cookie=second)
        assert status == 400 and signed_in(request(site, "GET", cookie=second)[2]), page
    status, headers, page = request(site, "POST", {"action": "sign-out", "token": token}, cookie=second)
    assert status == 200 and "You have signed out." in page, page
    assert headers["set-cookie"].startswith(f"{COOKIE}=")
    assert not session_file(site).exists()
    assert not signed_in(request(site, "GET", cookie=second)[2])


def test_a_wrong_password_is_refused_after_the_delay_and_starts_no_session(site):
    started = time.monotonic()
    status, headers, page = sign_in(site, password="Wrong.Pass1", client="127.0.0.8")
    assert status == 400 and "The nickname or the password is not right" in page, page
    assert "set-cookie" not in headers and "Wrong.Pass1" not in page
    assert time.monotonic() - started >= DELAY


def test_a_session_presented_from_another_address_is_refused_and_ended(site):
    status, headers, _ = sign_in(site)
    value = session_value(headers)
    status, _, page = request(site, "GET", cookie=value, client="127.0.0.7")
    assert status == 200 and not signed_in(page) and 'name="password"' in page
    # A stolen cookie ends the session for its owner too.
    assert not session_file(site).exists()
    assert not signed_in(request(site, "GET", cookie=value)[2])


def test_an_idle_or_outlived_session_is_refused(site):
    # Idle: its last use longer ago than the idle time.
    status, headers, _ = sign_in(site)
    value = session_value(headers)
    past = time.time() - IDLE - 5
    os.utime(session_file(site), (past, past))
    assert not signed_in(request(site, "GET", cookie=value)[2])
    assert not session_file(site).exists()
    # Outlived: used a moment ago, but its lifetime's end is past.
    status, headers, _ = sign_in(site)
    value = session_value(headers)
    content = session_file(site).read_bytes()
    session_file(site).write_bytes(struct.pack("=i", int(time.time()) - 5) + content[4:])
    assert not signed_in(request(site, "GET", cookie=value)[2])


def test_a_locked_account_is_refused_with_its_right_password(site):
    from crypt_support import encode
    with open(site.data / "users", "a", encoding="ascii") as users:
        users.write(f"\n5:carla.lima:{encode('Carla.Pass1')}:3:Carla Lima:carla@example.org")
    (site.data / "locked.users").write_text("5:1:0\n", "ascii")
    (site.data / "locked.users").chmod(0o600)
    status, headers, page = request(site, "POST", {"action": "sign-in", "nickname": "carla.lima",
                                                   "password": "Carla.Pass1"}, client="127.0.0.9")
    assert status == 400 and "(error #67)" in page, page
    assert "set-cookie" not in headers
    assert not (site.data / "Cookies" / "kelBaxSession_carla.lima").exists()


def test_a_form_posted_from_another_site_changes_nothing(site):
    fields = {"action": "sign-in", "nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}
    for origin in ("http://attacker.example", "null", f"https://127.0.0.1:{site.port}", "http://127.0.0.1"):
        status, headers, page = request(site, "POST", fields, headers={"Origin": origin}, client="127.0.0.10")
        assert status == 403 and "set-cookie" not in headers and "another site" in page, (origin, page)
    status, headers, page = request(site, "POST", fields, headers={"Origin": f"http://127.0.0.1:{site.port}"},
                                    client="127.0.0.10")
    assert status == 200 and signed_in(page), page


def test_the_language_switch_is_kept_for_the_next_pages(site):
    status, headers, page = request(site, "GET", path=PATH + "?language=pt")
    assert headers["content-language"] == "pt" and 'lang="pt"' in page
    assert re.search(r'id="language-switch"[^>]*href="\?language=en"|href="\?language=en"[^>]*id="language-switch"',
                     page), page
    kept = headers["set-cookie"]
    assert kept.startswith("kelBaxLanguage=pt; Path=/CGIs/;") and "SameSite=Lax" in kept, kept
    # The next page, with the kept choice and an English browser, stays Portuguese.
    status, headers, page = request(site, "GET", headers={"Cookie": "kelBaxLanguage=pt",
                                                          "Accept-Language": "en-US,en"})
    assert headers["content-language"] == "pt" and "set-cookie" not in headers


def test_a_session_start_and_end_are_audited(audited_site):
    site = audited_site
    status, headers, page = sign_in(site, client="127.0.0.11")
    value = session_value(headers)
    status, _, page = request(site, "POST", {"action": "sign-out", "token": token_of(page)}, cookie=value,
                              client="127.0.0.11")
    assert status == 200, page
    records = site.log.wait_for(2)
    uid = os.getuid()
    assert [(record.ident, record.text) for record in records] == [
        ("kelBaxSignIn.cgi", f"session command=sign-in actor={ADMINISTRATOR[0]} uid={uid} source=ip-127.0.0.11 event=start"),
        ("kelBaxSignIn.cgi", f"session command=sign-out actor={ADMINISTRATOR[0]} uid={uid} source=ip-127.0.0.11 event=end"),
    ]
    assert not any(secret.encode() in record.raw for record in records for secret in (value, ADMINISTRATOR[1]))


@pytest.mark.parametrize("nickname, command", [("bia.rocha", "-l"), ("caio.rocha", "-r"), ("duda.rocha", "-D")])
def test_a_lock_a_reset_or_a_deletion_ends_the_accounts_session(site, nickname, command):
    from crypt_support import encode
    users = (site.data / "users").read_text("ascii").splitlines()
    free = max(int(line.split(":")[0]) for line in users) + 1
    name = nickname.replace(".", " ").title()
    with open(site.data / "users", "a", encoding="ascii") as file:
        file.write(f"\n{free}:{nickname}:{encode('Rocha.Pass1')}:3:{name}:{nickname}@example.org")
    status, headers, page = request(site, "POST", {"action": "sign-in", "nickname": nickname,
                                                   "password": "Rocha.Pass1"}, client="127.0.0.12")
    assert status == 200, page
    cookie = f"kelBaxSession_{nickname}"
    value = re.search(rf"{cookie}=([A-Za-z0-9]+)", headers["set-cookie"]).group(1)
    done = site.kelbax(command, f"user={nickname}", lines=ADMINISTRATOR)
    assert done.status == 0, done.stdout
    assert not (site.data / "Cookies" / cookie).exists()
    status, _, page = request(site, "GET", headers={"Cookie": f"{cookie}={value}"}, client="127.0.0.12")
    assert status == 200 and 'name="password"' in page and f">{nickname}<" not in page, page
