"""Asking for an account and the friend's approval in headless Chromium, as two people do it in two
browsers, with the mails caught by the real SMTP server; every page at desktop and phone width."""

from conftest import ADMINISTRATOR, SCREENSHOTS


def test_a_newcomer_asks_the_friend_approves_and_the_newcomer_signs_in(drive, site):
    base = f"http://127.0.0.1:{site.port}/CGIs/"
    shots = lambda context, name: [
        {"context": context, "screenshot": str(SCREENSHOTS / f"{name}-{width}.png"), "width": width}
        for width in (900, 390)]
    newcomer = {"name": "Joana Beatriz Pereira", "email": "joana@example.org", "password": "Joana.Pass1"}
    mails = len(site.mail.messages())
    seen = drive([
        {"context": "newcomer", "goto": base + "kelBaxSignIn.cgi"},
        {"context": "newcomer", "click": "#register"},
        *shots("newcomer", "register-1-form"),
        {"context": "newcomer", "fill": {
            "name": newcomer["name"], "name-confirmation": newcomer["name"], "email": newcomer["email"],
            "email-confirmation": newcomer["email"], "friend-email": "ana@example.org",
            "password": newcomer["password"], "password-confirmation": newcomer["password"]}},
        {"context": "newcomer", "click": "#send"},
        *shots("newcomer", "register-2-sent"),
        # Waiting for the friend: the sign-in page refuses the right password.
        {"context": "newcomer", "click": "#sign-in"},
        {"context": "newcomer", "fill": {"nickname": "joana.pereira", "password": newcomer["password"]}},
        {"context": "newcomer", "click": "#sign-in"},
        *shots("newcomer", "register-3-awaiting-approval"),
        # The friend, in a browser of his own.
        {"context": "friend", "goto": base + "kelBaxSignIn.cgi"},
        {"context": "friend", "fill": {"nickname": ADMINISTRATOR[0], "password": ADMINISTRATOR[1]}},
        {"context": "friend", "click": "#sign-in"},
        {"context": "friend", "goto": base + "kelBaxFriendRequests.cgi"},
        *shots("friend", "friend-requests-1-list"),
        {"context": "friend", "click": '[id="approve-joana.pereira"]'},
        *shots("friend", "friend-requests-2-approved"),
        {"context": "friend", "click": "#back"},
        *shots("friend", "friend-requests-3-none-left"),
        # Approved: the newcomer signs in in the first browser.
        {"context": "newcomer", "goto": base + "kelBaxSignIn.cgi"},
        {"context": "newcomer", "fill": {"nickname": "joana.pereira", "password": newcomer["password"]}},
        {"context": "newcomer", "click": "#sign-in"},
    ])
    sign_in_form, form, sent, awaiting = seen[0], seen[1], seen[5], seen[10]
    listed, approved, none_left, signed_in = seen[16], seen[19], seen[22], seen[27]

    assert [l["href"] for l in sign_in_form["links"] if l["id"] == "register"] == [base + "kelBaxRegister.cgi"]
    assert [l["text"] for l in sign_in_form["links"] if l["id"] == "register"] == ["Ask for an account"]
    assert form["status"] == 200 and form["title"] == "Ask for an account"
    assert [(i["name"], i["label"]) for i in form["inputs"] if i["type"] != "hidden"] == [
        ("name", "Full name"), ("name-confirmation", "Confirm the full name"), ("email", "E-mail address"),
        ("email-confirmation", "Confirm the e-mail address"), ("friend-email", "Your friend's e-mail address"),
        ("password", "Password"), ("password-confirmation", "Confirm the password")]
    assert sent["status"] == 200 and "Your nickname is joana.pereira" in sent["text"], sent["text"]
    assert newcomer["password"] not in sent["text"]
    assert awaiting["status"] == 400 and "(error #53)" in awaiting["text"], awaiting["text"]

    assert listed["status"] == 200 and listed["title"] == "Requests addressed to you"
    assert "Joana Beatriz Pereira" in listed["text"] and "joana@example.org" in listed["text"]
    assert {b["value"] for b in listed["buttons"]} >= {"approve", "disapprove"}
    assert approved["status"] == 200 and "You approved the request of joana.pereira" in approved["text"]
    assert none_left["status"] == 200 and "No request is waiting for you." in none_left["text"]
    assert "Joana Beatriz Pereira" not in none_left["text"]
    assert signed_in["status"] == 200 and "Signed in as joana.pereira" in signed_in["text"], signed_in["text"]

    asked, welcomed = site.mail.messages()[mails:]
    assert asked.rcpt_tos == ["ana@example.org"] and "Joana Beatriz Pereira" in asked.parsed.get_body().get_content()
    assert welcomed.rcpt_tos == ["joana@example.org"]
    assert "has approved your request" in welcomed.parsed.get_body().get_content()


def test_the_pages_in_portuguese_at_phone_width(drive, site):
    base = f"http://127.0.0.1:{site.port}/CGIs/"
    seen = drive([
        {"goto": base + "kelBaxSignIn.cgi"},
        {"click": "#register"},
        {"screenshot": str(SCREENSHOTS / "register-pt-390.png"), "width": 390},
        {"goto": base + "kelBaxFriendRequests.cgi"},
    ], locale="pt-BR")
    assert [l["text"] for l in seen[0]["links"] if l["id"] == "register"] == ["Pedir uma conta"]
    assert seen[1]["language"] == "pt" and seen[1]["title"] == "Pedir uma conta"
    assert "Endere\u00e7o de e-mail do seu amigo" in seen[1]["text"]
    # Not signed in: the way to sign in.
    assert seen[3]["status"] == 400 and [l["href"] for l in seen[3]["links"] if l["id"] == "back"] == [
        base + "kelBaxSignIn.cgi"]
