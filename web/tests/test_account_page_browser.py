"""One's own account in headless Chromium, as a person uses it: from the signed-in page to the
account, the password changed, signed out and in again with the new one; the e-mail change
confirmed through the mailed link (the real SMTP server's message); another site's form post
refused. Screenshots of every page at desktop and phone width."""

from account_support import add_account, confirmation_link
from conftest import SCREENSHOTS

PERSON = ("rita.lopes", "Rita.Pass1", "Rita Lopes", "rita@example.org")
LOCKED = ("tito.alves", "Tito.Pass1", "Tito Alves", "tito@example.org")
NEW_PASSWORD = "Rita.Nova22"


def shots(name):
    return [{"screenshot": str(SCREENSHOTS / f"{name}-{width}.png"), "width": width} for width in (900, 390)]


def test_password_change_email_change_by_link_and_a_cross_site_post(drive, site):
    add_account(site, 1, *PERSON)
    add_account(site, 2, *LOCKED)
    (site.data / "locked.users").write_text("2:1700000000:0\n", "ascii")
    (site.data / "locked.users").chmod(0o600)
    nickname = PERSON[0]
    base = f"http://127.0.0.1:{site.port}/CGIs/"
    sign_in = lambda password: [{"goto": base + "kelBaxSignIn.cgi"},
                                {"fill": {"nickname": nickname, "password": password}}, {"click": "#sign-in"}]

    seen = drive([
        *sign_in(PERSON[1]),
        {"click": "#account"}, *shots("account-1-page"),
        {"fill": {"old-password": PERSON[1], "new-password": NEW_PASSWORD,
                  "new-password-confirmation": NEW_PASSWORD}},
        {"click": "#change-password"}, *shots("account-2-password-changed"),
        {"click": "#sign-out"},
        {"goto": base + "kelBaxAccount.cgi"}, *shots("account-3-signed-out"),
        *sign_in(NEW_PASSWORD),
        {"goto": base + "kelBaxAccount.cgi"},
        {"fill": {"email": "rita.new@example.org", "email-confirmation": "rita.new@example.org"}},
        {"click": "#change-email"}, *shots("account-4-email-requested"),
    ])
    account, changed, signed_out, signed_in_again, requested = seen[3], seen[7], seen[11], seen[16], seen[19]
    assert account["status"] == 200 and account["title"] == "Your account", account
    assert f"Nickname\n{nickname}" in account["text"] and "Profile 3" in account["text"]
    labels = {i["name"]: i["label"] for i in account["inputs"] if i["type"] != "hidden"}
    assert labels == {"old-password": "Current password", "new-password": "New password",
                      "new-password-confirmation": "New password again", "name": "New name",
                      "name-confirmation": "New name again", "email": "New email address",
                      "email-confirmation": "New email address again"}
    assert changed["status"] == 200 and "Your password has been changed." in changed["text"], changed
    assert NEW_PASSWORD not in changed["text"] and NEW_PASSWORD not in changed["url"]
    # The account page's sign-out button ends the session through the sign-in page.
    assert seen[10]["status"] == 200 and "You have signed out." in seen[10]["text"], seen[10]
    assert signed_out["status"] == 200 and "You are not signed in." in signed_out["text"]
    assert [l["href"] for l in signed_out["links"] if l["id"] == "sign-in"] == [base + "kelBaxSignIn.cgi"]
    assert f"Signed in as {nickname}" in signed_in_again["text"], signed_in_again
    assert "Waiting for the confirmation of the new address: rita.new@example.org" in requested["text"]

    [message] = [m for m in site.mail.messages() if m.rcpt_tos == ["rita.new@example.org"]]
    _, path, user, key = confirmation_link(message)
    link = f"{base}kelBaxConfirmEmail.cgi?user={user}#key={key}"
    seen = drive([
        *sign_in(NEW_PASSWORD),
        {"goto": link}, *shots("confirm-email-1-form"),
        {"click": "#confirm"}, *shots("confirm-email-2-confirmed"),
        {"goto": base + "kelBaxAccount.cgi"},
        # Another site's page posting the form, as the browser would send it from there.
        {"headers": {"Origin": "http://attacker.example"}},
        {"fill": {"name": "Rita Maria Lopes", "name-confirmation": "Rita Maria Lopes"}},
        {"click": "#change-name"}, *shots("account-5-other-site"),
        # A locked owner, turned away by the sign-in page, follows the frame's home link.
        {"context": "locked", "goto": base + "kelBaxSignIn.cgi"},
        {"context": "locked", "fill": {"nickname": LOCKED[0], "password": LOCKED[1]}},
        {"context": "locked", "click": "#sign-in"},
        {"context": "locked", "click": "#home"},
        {"context": "locked", "fill": {"nickname": LOCKED[0], "password": LOCKED[1]}},
        {"context": "locked", "click": "#request-unlock"},
        *[{"context": "locked", **shot} for shot in shots("account-6-unlock-requested")],
    ])
    form, confirmed, after, refused = seen[3], seen[6], seen[9], seen[12]
    assert form["status"] == 200 and "rita.new@example.org" in form["text"], form
    # The script took the key from the fragment, which never reached the server, and dropped it from
    # the address.
    assert [i["value"] for i in form["inputs"] if i["name"] == "key"] == [key]
    assert key not in form["url"] and "#" not in form["url"] and key not in form["text"]
    assert confirmed["status"] == 200, confirmed
    assert "Your email address is now rita.new@example.org." in confirmed["text"]
    assert key not in confirmed["url"] and key not in confirmed["text"]
    assert "rita.new@example.org" in after["text"]
    assert refused["status"] == 403 and "sent from another site" in refused["text"], refused
    assert "Rita Lopes" in site.data_file("users").decode()
    turned_away, home, asked = seen[17], seen[18], seen[20]
    assert turned_away["status"] == 400 and "The account is locked (error #67)" in turned_away["text"], turned_away
    assert home["status"] == 200 and "Is your account locked?" in home["text"], home
    assert asked["status"] == 200 and "Your request has been recorded" in asked["text"], asked
    assert site.data_file("locked.users").decode().split(":")[2].strip() != "0"
    [notice] = [m for m in site.mail.messages() if m.rcpt_tos == [PERSON[3]]]
    assert "rita.new@example.org" in notice.parsed.get_body().get_content()
