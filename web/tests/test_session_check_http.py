"""The session check guarding a static folder behind a real nginx (auth_request, through fcgiwrap),
with the sign-in page served by the same nginx: a signed-in browser gets the files, anybody else
401; a session presented from another address, expired, idle too long, or of an account locked
since it signed in, is nobody's. Then lighttpd in front, as the README shows it: the sign-in page
on lighttpd, the protected folder proxied over a Unix socket to the same nginx, which takes the
client's address from lighttpd alone."""

import os
import re
import struct
import time

from conftest import http_request, ADMINISTRATOR, GUARDED_NOTES as NOTES

IDLE = int(os.environ.get("KELBAX_SESSION_IDLE_SETTING", "1800"))
COOKIE = f"kelBaxSession_{ADMINISTRATOR[0]}"
PROTECTED = "/private/notes.txt"

def request(site, method, path, body=None, cookie=None, client="127.0.0.1", port=None, headers=None):
    headers = dict(headers or {})
    if cookie is not None:
        headers["Cookie"] = f"{COOKIE}={cookie}"
    return http_request(site, method, path, body, headers, client, port)


def sign_in(site, client="127.0.0.1", port=None):
    status, headers, page = request(site, "POST", "/CGIs/kelBaxSignIn.cgi",
                                    {"action": "sign-in", "nickname": ADMINISTRATOR[0],
                                     "password": ADMINISTRATOR[1]}, client=client, port=port)
    assert status == 200, page
    return re.match(rf"{COOKIE}=([A-Za-z0-9]{{64}});", headers["set-cookie"]).group(1)


def session_file(site):
    return site.data / "Cookies" / COOKIE


def test_only_a_signed_in_browser_gets_the_protected_files(guarded):
    status, headers, body = request(guarded, "GET", PROTECTED)
    assert status == 401 and NOTES not in body
    # A cookie of ours with a made-up value proves nothing either.
    assert request(guarded, "GET", PROTECTED, cookie="A" * 64)[0] == 401
    value = sign_in(guarded)
    status, headers, body = request(guarded, "GET", PROTECTED, cookie=value)
    assert (status, body) == (200, NOTES)
    assert (headers["x-signed-in-as"], headers["x-signed-in-profile"]) == (ADMINISTRATOR[0], "1")
    assert headers["cache-control"] == "no-store"
    # Every method is guarded, not only GET; a POST's body never reaches the check.
    assert request(guarded, "HEAD", PROTECTED)[0] == 401
    assert request(guarded, "HEAD", PROTECTED, cookie=value)[0] == 200
    assert request(guarded, "POST", PROTECTED, body={"a": "b"})[0] == 401
    # The check itself is not a location a browser can ask.
    assert request(guarded, "GET", "/kelBaxSessionCheck", cookie=value)[0] == 404


def test_a_session_from_another_address_is_refused_and_ended(guarded):
    value = sign_in(guarded)
    status, _, body = request(guarded, "GET", PROTECTED, cookie=value, client="127.0.0.2")
    assert status == 401 and NOTES not in body
    # A stolen cookie ends the session: its owner signs in again.
    assert not session_file(guarded).exists()
    assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 401


def test_an_expired_or_idle_session_is_refused(guarded):
    value = sign_in(guarded)
    content = session_file(guarded).read_bytes()
    session_file(guarded).write_bytes(struct.pack("=i", int(time.time()) - 5) + content[4:])
    assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 401

    value = sign_in(guarded)
    assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 200
    past = time.time() - IDLE - 5
    os.utime(session_file(guarded), (past, past))
    assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 401


def test_an_account_locked_since_it_signed_in_has_no_session(guarded):
    value = sign_in(guarded)
    locked = guarded.data / "locked.users"
    locked.write_text("0:1:0\n", "ascii")
    locked.chmod(0o600)
    try:
        assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 401
    finally:
        locked.unlink()
    assert request(guarded, "GET", PROTECTED, cookie=value)[0] == 200


def test_lighttpd_in_front_guards_the_folder_through_nginx_with_the_browsers_own_address(guarded):
    front = guarded.front_port
    assert request(guarded, "GET", PROTECTED, port=front)[0] == 401
    value = sign_in(guarded, port=front)
    status, headers, body = request(guarded, "GET", PROTECTED, cookie=value, port=front)
    assert (status, body, headers["x-signed-in-as"]) == (200, NOTES, ADMINISTRATOR[0])
    # A forwarded-for header reaching nginx any other way than lighttpd's socket is not believed.
    status, _, _ = request(guarded, "GET", PROTECTED, cookie=value, client="127.0.0.2",
                           headers={"X-Forwarded-For": "127.0.0.1"})
    assert status == 401 and not session_file(guarded).exists()
    # Through lighttpd, the address nginx checks is the browser's, not lighttpd's own.
    value = sign_in(guarded, port=front)
    assert request(guarded, "GET", PROTECTED, cookie=value, client="127.0.0.2", port=front)[0] == 401
    assert not session_file(guarded).exists()
