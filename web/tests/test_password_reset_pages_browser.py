"""A forgotten password in headless Chromium, as a person goes through it: from the sign-in form to
the mail, the mailed link used once to choose a new password, then refused; signing in with the new
one. Screenshots of every page at desktop and phone width."""

import re

from conftest import ADMINISTRATOR, SCREENSHOTS

KEY = re.compile(r"CGIs/kelBaxResetPassword\.cgi\?key=([A-Za-z0-9]{32})")


def mailed_link(site, email, port):
    # The page answers first; its mail follows from a process of its own.
    to_email = lambda messages: [message for message in messages if email in message.rcpt_tos]
    for message in to_email(site.mail.wait_for_messages(to_email, timeout=20)):
        match = KEY.search(message.parsed.get_body().get_content())
        assert match, message.parsed.get_body().get_content()
        return f"http://127.0.0.1:{port}/CGIs/kelBaxResetPassword.cgi?key={match.group(1)}", match.group(1)
    raise AssertionError(f"no mail to {email}")


def test_the_mailed_link_sets_a_new_password_once(drive, site):
    base = f"http://127.0.0.1:{site.port}/CGIs/"
    shot = lambda name, width: {"screenshot": str(SCREENSHOTS / f"{name}-{width}.png"), "width": width}
    seen = drive([
        {"goto": base + "kelBaxSignIn.cgi"},
        {"click": "#forgot-password"}, shot("forgot-password-1-form", 900), shot("forgot-password-1-form", 390),
        {"fill": {"email": "ana@example.org"}},
        {"click": "#send"}, shot("forgot-password-2-sent", 900), shot("forgot-password-2-sent", 390),
    ])
    form, sent = seen[1], seen[5]
    assert form["status"] == 200 and form["title"] == "Forgot your password?"
    assert [(i["name"], i["label"]) for i in form["inputs"]] == [("email", "E-mail address")]
    assert sent["status"] == 200 and "a link to choose a new password is on its way" in sent["text"]
    link, key = mailed_link(site, "ana@example.org", site.port)

    seen = drive([
        {"goto": link}, shot("reset-password-1-form", 900), shot("reset-password-1-form", 390),
        {"fill": {"new-password": "Fresh.Pass1", "new-password-confirmation": "Fresh.Pass1"}},
        {"click": "#set-password"}, shot("reset-password-2-done", 900), shot("reset-password-2-done", 390),
        {"goto": link}, shot("reset-password-3-refused", 900), shot("reset-password-3-refused", 390),
        {"goto": base + "kelBaxSignIn.cgi"},
        {"fill": {"nickname": ADMINISTRATOR[0], "password": "Fresh.Pass1"}},
        {"click": "#sign-in"},
    ])
    form, done, refused, signed_in = seen[0], seen[4], seen[7], seen[12]
    assert form["status"] == 200 and form["title"] == "Choose a new password"
    assert {(i["name"], i["label"]) for i in form["inputs"]} == {
        ("new-password", "New password"), ("new-password-confirmation", "Confirm the new password")}
    assert key not in form["text"] and all(key not in i["value"] for i in form["inputs"])
    assert done["status"] == 200 and "Your password has been changed" in done["text"]
    assert done["url"] == link and key not in done["text"]
    assert [l["href"] for l in done["links"] if l["id"] == "sign-in"] == [base + "kelBaxSignIn.cgi"]
    assert refused["status"] == 400 and "The password reset link is not valid" in refused["text"]
    assert [l["href"] for l in refused["links"] if "kelBaxForgotPassword.cgi" in l["href"]]
    assert signed_in["status"] == 200 and f"Signed in as {ADMINISTRATOR[0]}" in signed_in["text"]
