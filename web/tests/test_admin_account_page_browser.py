"""An administrator's day in headless Chromium, behind the real sign-in page and the real SMTP
catcher: he invites a person, who accepts through the mailed link and signs in; he locks him, and his
sign-in is refused; the person asks to be unlocked (with the command line) and the administrator
unlocks him; a reset is mailed and used; a profile change; a deletion confirmed, and the person's
sign-in refused. Every page of the administration at desktop and phone width."""

import re

from conftest import ADMINISTRATOR, SCREENSHOTS

PERSON = "Rita Souza Campos"
NICKNAME = "rita.campos"
PERSON_PASSWORD = "Rita.Pass1"


def urls(site):
    base = f"http://127.0.0.1:{site.port}/CGIs"
    return f"{base}/kelBaxSignIn.cgi", f"{base}/kelBaxAdminAccount.cgi"


def shots(name):
    return [{"screenshot": str(SCREENSHOTS / f"admin-account-{name}-{width}.png"), "width": width}
            for width in (900, 390)]


def sign_in(sign_in_url, credentials, context):
    return [{"context": context, "goto": sign_in_url},
            {"context": context, "fill": {"nickname": credentials[0], "password": credentials[1]}},
            {"context": context, "click": "#sign-in"}]


def mailed_to(site, address):
    messages = [m for m in site.mail.messages() if address in str(m.parsed["To"])]
    assert messages, address
    return messages[-1].parsed.get_body().get_content()


def test_an_administrators_day(drive, site):
    sign_in_url, admin_url = urls(site)
    email = "rita@example.org"

    # The invitation.
    seen = drive([
        *sign_in(sign_in_url, ADMINISTRATOR, "main"),
        {"goto": admin_url}, *shots("1-new"),
        {"fill": {"name": PERSON, "name-confirmation": PERSON, "email": email, "email-confirmation": email,
                  "profile": "3"}},
        {"click": "#invite"}, *shots("2-invited"),
    ])
    form, invited = seen[3], seen[7]
    assert form["status"] == 200 and form["title"] == "Add or invite an account"
    labelled = {i["name"]: i["label"] for i in form["inputs"] if i["type"] != "hidden"}
    assert labelled == {"name": "Full name", "name-confirmation": "Full name again", "email": "E-mail address",
                        "email-confirmation": "E-mail address again", "profile": "Profile",
                        "password": "Password", "password-confirmation": "Password again"}
    assert invited["status"] == 200 and "User invited successfully!" in invited["text"]
    assert NICKNAME in invited["text"]
    body = mailed_to(site, email)
    temporary = body.split("Your temp password is ", 1)[1].split()[0]
    link = body.rstrip().rsplit("\n", 1)[-1]

    # He accepts through the mailed link and signs in; the administrator locks him.
    seen = drive([
        {"context": "person", "goto": site.url(link)},
        {"context": "person", "fill": {"temporary-password": temporary, "new-password": PERSON_PASSWORD,
                                       "new-password-confirmation": PERSON_PASSWORD}},
        {"context": "person", "click": "#accept"},
        *sign_in(sign_in_url, (NICKNAME, PERSON_PASSWORD), "person"),
        *sign_in(sign_in_url, ADMINISTRATOR, "main"),
        {"goto": f"{admin_url}?user={NICKNAME}"}, *shots("3-account"),
        {"click": "#lock"}, *shots("4-confirm-lock"),
        {"click": "#confirm"}, *shots("5-locked"),
        *sign_in(sign_in_url, (NICKNAME, PERSON_PASSWORD), "again"),
    ])
    accepted, person_in, account, confirm, locked, refused = seen[2], seen[5], seen[9], seen[12], seen[15], seen[20]
    assert accepted["status"] == 200 and "accepted" in accepted["text"].lower()
    assert person_in["status"] == 200 and f"Signed in as {NICKNAME}" in person_in["text"]
    assert account["status"] == 200 and email in account["text"] and "Active" in account["text"]
    assert [b["value"] for b in account["buttons"]] == ["lock", "reset", "name", "email", "profile", "delete"]
    assert "$6$" not in account["text"]
    assert confirm["status"] == 200 and f"Lock the account {NICKNAME}?" in confirm["text"]
    assert locked["status"] == 200 and "Account locked successfully." in locked["text"]
    assert refused["status"] == 400 and "(error #67)" in refused["text"]

    # He asks to be unlocked; the administrator sees the request, unlocks him, and resets his password.
    assert site.kelbax("-u", f"user={NICKNAME}", lines=[NICKNAME, PERSON_PASSWORD]).status == 0
    seen = drive([
        *sign_in(sign_in_url, ADMINISTRATOR, "main"),
        {"goto": f"{admin_url}?user={NICKNAME}"},
        {"click": "#unlock"},
        {"click": "#back"},
        {"click": "#reset"}, *shots("6-confirm-reset"),
        {"click": "#confirm"},
    ])
    asked, unlocked, back, reset = seen[3], seen[4], seen[5], seen[9]
    assert re.search(r"Locked since \d{4}-\d\d-\d\d; unlocking asked on \d{4}-\d\d-\d\d", asked["text"])
    assert [b["value"] for b in asked["buttons"]][0] == "unlock"
    assert unlocked["status"] == 200 and "unlocked" in unlocked["text"].lower()
    assert "Active" in back["text"]
    assert reset["status"] == 200 and "temporary password was sent" in reset["text"]
    mailed = mailed_to(site, email).split("Your temporary password is:", 1)[1].split()[0]

    # The mailed password works; a profile change; a deletion confirmed, then his sign-in refused.
    seen = drive([
        *sign_in(sign_in_url, (NICKNAME, mailed), "person"),
        *sign_in(sign_in_url, ADMINISTRATOR, "main"),
        {"goto": f"{admin_url}?user={NICKNAME}"},
        {"fill": {"profile": "5"}},
        {"click": "#profile-change"},
        {"click": "#back"},
        {"click": "#delete"}, *shots("7-confirm-delete"),
        {"click": "#confirm"}, *shots("8-deleted"),
        *sign_in(sign_in_url, (NICKNAME, mailed), "again"),
    ])
    person_in, changed, back, confirm, deleted, refused = seen[2], seen[8], seen[9], seen[10], seen[13], seen[18]
    assert person_in["status"] == 200 and f"Signed in as {NICKNAME}" in person_in["text"]
    assert changed["status"] == 200 and "profile" in changed["text"].lower()
    assert "5" in re.search(r"Profile\s+(\d+)", back["text"]).group(1)
    assert confirm["status"] == 200 and f"Delete the account {NICKNAME}?" in confirm["text"]
    assert deleted["status"] == 200 and NICKNAME in deleted["text"]
    assert NICKNAME.encode() not in site.data_file("users")
    assert refused["status"] == 400 and "not right" in refused["text"]
    assert mailed not in " ".join(step.get("text", "") for step in seen)


def test_a_profile_3_account_is_offered_nothing_over_its_peers_and_the_page_speaks_portuguese(drive, site):
    sign_in_url, admin_url = urls(site)
    for name, email, password in (("Tiago Lopes Ramos", "tiago@example.org", "Tiago.Pass1"),
                                  ("Vera Costa Nunes", "vera@example.org", "Vera.Pass1")):
        done = site.kelbax("-a", f"username={name}", f"confirm-username={name}", f"email={email}",
                           f"confirm-email={email}", "profile=3", lines=[*ADMINISTRATOR, password, password])
        assert done.status == 0, done.stdout
    seen = drive([
        *sign_in(sign_in_url, ("tiago.ramos", "Tiago.Pass1"), "main"),
        {"goto": f"{admin_url}?user=vera.nunes"}, *shots("9-no-rights"),
        {"goto": f"{admin_url}?user=vera.nunes&language=pt"},
    ], locale="en-US")
    peer, portuguese = seen[3], seen[6]
    assert peer["status"] == 200 and peer["buttons"] == []
    assert "You have no rights over this account" in peer["text"]
    assert portuguese["language"] == "pt" and "Voc\u00ea n\u00e3o tem direitos sobre esta conta" in portuguese["text"]
