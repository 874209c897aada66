"""A person answers the invitation mail in a real browser: Debian's Chromium, headless, driven by
playwright-core (installed with npm ci into the build tree), opens the mail's link on lighttpd, fills
the form and presses a button. Screenshots of every page are kept in $KELBAX_SCREENSHOTS."""

import json
import os
import shutil
import subprocess
import urllib.parse
from pathlib import Path

import pytest

from conftest import CHROMIUM, NODE, SCREENSHOTS


def answer(browser, site, invitation, case, fields, button, locale="en-US"):
    shots = {"form": str(SCREENSHOTS / f"{case}-1-form.png"), "answer": str(SCREENSHOTS / f"{case}-2-answer.png")}
    job = {"url": site.url(invitation.link), "locale": locale, "fields": fields, "button": button,
           "screenshots": shots}
    done = subprocess.run([NODE, str(browser), json.dumps(job)], cwd=browser.parent, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120, env={**os.environ, "KELBAX_CHROMIUM": CHROMIUM})
    assert done.returncode == 0, done.stderr + site.error_log()
    for shot in shots.values():
        assert Path(shot).stat().st_size > 0
    seen = json.loads(done.stdout)
    # Passwords travel in the body only: the form posts to the link itself.
    assert seen["postedUrl"] == job["url"]
    posted = urllib.parse.parse_qs(seen["postedBody"])
    assert posted["user"] == [invitation.nickname] and posted["action"] == [button]
    for page in ("form", "answer"):
        assert seen["headers"][page]["cache-control"] == "no-store"
        for value in fields.values():
            assert value not in seen[page]["text"]
    return seen


def check_form(form, nickname, language, temporary_label):
    assert form["status"] == 200
    assert form["language"] == language
    assert form["passwordFields"] == [{"name": "temporary-password", "value": ""},
                                      {"name": "new-password", "value": ""},
                                      {"name": "new-password-confirmation", "value": ""}]
    assert [button["value"] for button in form["buttons"]] == ["accept", "reject"]
    assert nickname in form["text"] and temporary_label in form["text"]


def test_accepting_in_the_browser_then_logging_in_with_the_new_password(browser, site):
    invitation = site.invite("Bruno Alves Costa", "bruno@example.org")
    fields = {"temporary-password": invitation.temporary_password, "new-password": "Bruno.Pass1",
              "new-password-confirmation": "Bruno.Pass1"}
    seen = answer(browser, site, invitation, "1-accept", fields, "accept")
    check_form(seen["form"], "bruno.costa", "en", "Temporary password")
    assert [b["text"] for b in seen["form"]["buttons"]] == ["Accept the invitation", "Reject the invitation"]
    assert seen["answer"]["status"] == 200
    assert seen["answer"]["title"] == "Invitation accepted!"
    assert "You can now log in as bruno.costa with your new password." in seen["answer"]["text"]
    assert seen["answer"]["signIn"] == {"href": f"http://127.0.0.1:{site.port}/CGIs/kelBaxSignIn.cgi", "visible": True}
    welcome = site.mail.messages()[-1]
    assert welcome.rcpt_tos == ["bruno@example.org"]
    assert "Welcome to our system!" in welcome.parsed.get_body().get_content()
    assert site.data_file("invited.users") == b""
    done = site.kelbax("-p", lines=["bruno.costa", "Bruno.Pass1", "Bruno.Pass2", "Bruno.Pass2"])
    assert done.status == 0, done.stdout


def test_a_wrong_temporary_password_shows_the_error_and_changes_nothing(browser, site):
    invitation = site.invite("Carla Souza Dias", "carla@example.org")
    before = site.snapshot()
    mails = len(site.mail.messages())
    fields = {"temporary-password": "Wrong.Pass123", "new-password": "Carla.Pass1",
              "new-password-confirmation": "Carla.Pass1"}
    seen = answer(browser, site, invitation, "2-wrong-password", fields, "accept")
    assert seen["answer"]["status"] == 400
    assert "The nickname or the temporary password is not right" in seen["answer"]["text"]
    assert "Back to the invitation" in seen["answer"]["text"]
    assert site.snapshot() == before and len(site.mail.messages()) == mails
    # The invitation still stands: the right temporary password is still taken by the command line.
    done = site.kelbax("-p", lines=["carla.dias", "Carla.Pass1", "Carla.Pass2", "Carla.Pass2"])
    assert done.status == 10, done.stdout


def test_rejecting_in_the_browser_removes_the_account_and_the_invitation(browser, site):
    invitation = site.invite("Davi Lima Souza", "davi@example.org")
    user_id = next(line.split(":")[0] for line in site.data_file("users").decode().splitlines()
                   if line.split(":")[1] == "davi.souza")
    assert any(line.split(":")[0] == user_id for line in site.data_file("invited.users").decode().splitlines())
    seen = answer(browser, site, invitation, "3-reject", {"temporary-password": invitation.temporary_password},
                  "reject")
    assert seen["answer"]["status"] == 200
    assert seen["answer"]["title"] == "Invitation rejected successfully"
    assert "The account davi.souza and its invitation have been removed." in seen["answer"]["text"]
    assert seen["answer"]["signIn"]["visible"] is False
    assert all(line.split(":")[1] != "davi.souza" for line in site.data_file("users").decode().splitlines())
    assert all(line.split(":")[0] != user_id for line in site.data_file("invited.users").decode().splitlines())
    farewell = site.mail.messages()[-1]
    assert farewell.rcpt_tos == ["davi@example.org"]
    assert "Your data was removed from our system." in farewell.parsed.get_body().get_content()
    assert site.kelbax("-p", lines=["davi.souza", "x" * 8]).status == 41


def test_a_browser_that_prefers_portuguese_gets_the_pages_in_portuguese(browser, site):
    invitation = site.invite("Elisa Ramos Pereira", "elisa@example.org")
    fields = {"temporary-password": invitation.temporary_password, "new-password": "Elisa.Pass1",
              "new-password-confirmation": "Elisa.Pass1"}
    seen = answer(browser, site, invitation, "4-portuguese", fields, "accept", locale="pt-BR")
    check_form(seen["form"], "elisa.pereira", "pt", "Senha tempor\u00e1ria")
    assert seen["headers"]["form"]["content-language"] == "pt"
    assert [b["text"] for b in seen["form"]["buttons"]] == ["Aceitar o convite", "Rejeitar o convite"]
    assert seen["answer"]["status"] == 200
    assert seen["answer"]["title"] == "Convite aceito!"
    assert "Agora voc\u00ea pode entrar como elisa.pereira com sua nova senha." in seen["answer"]["text"]
    assert site.kelbax("-p", lines=["elisa.pereira", "Elisa.Pass1", "Elisa.Pass2", "Elisa.Pass2"]).status == 0
