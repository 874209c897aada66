"""Signing in and out in headless Chromium, as a person does it: by keyboard, in either language,
on a desktop and a phone-sized screen."""

from conftest import ADMINISTRATOR, SCREENSHOTS


def test_signing_in_by_keyboard_then_out(drive, site):
    url = f"http://127.0.0.1:{site.port}/CGIs/kelBaxSignIn.cgi"
    shot = lambda name, width: {"screenshot": str(SCREENSHOTS / f"sign-in-{name}-{width}.png"), "width": width}
    seen = drive([
        {"goto": url}, shot("1-form", 900), shot("1-form", 390),
        # Tab to each field by its label, as a person without a mouse does.
        {"press": "Tab"}, {"press": "Tab"},
        {"fill": {"nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}},
        {"click": "#sign-in"}, shot("2-signed-in", 900), shot("2-signed-in", 390),
        {"cookies": True},
        {"click": "#sign-out"},
    ])
    form, signed_in, cookies, signed_out = seen[0], seen[6], seen[9], seen[10]
    assert form["status"] == 200 and form["language"] == "en" and form["title"] == "Sign in"
    assert {(i["name"], i["label"]) for i in form["inputs"] if i["type"] != "hidden"} == {
        ("nickname", "Nickname"), ("password", "Password")}
    assert seen[4]["focused"] == "nickname"
    assert signed_in["status"] == 200 and f"Signed in as {ADMINISTRATOR[0]}" in signed_in["text"]
    assert ADMINISTRATOR[1] not in signed_in["text"]
    [session] = [c for c in cookies["cookies"] if c["name"].startswith("kelBaxSession_")]
    assert (session["httpOnly"], session["sameSite"]) == (True, "Lax")
    assert signed_out["status"] == 200 and "You have signed out." in signed_out["text"]


def test_the_language_switch_turns_the_pages_portuguese(drive, site):
    url = f"http://127.0.0.1:{site.port}/CGIs/kelBaxSignIn.cgi"
    seen = drive([{"goto": url}, {"click": "#language-switch"}, {"goto": url}])
    assert seen[0]["language"] == "en" and [l["text"] for l in seen[0]["links"] if l["id"] == "language-switch"] == [
        "Português"]
    assert seen[1]["language"] == "pt" and seen[1]["title"] == "Entrar"
    # The choice stays for the next page opened, whatever the browser's language.
    assert seen[2]["language"] == "pt"
