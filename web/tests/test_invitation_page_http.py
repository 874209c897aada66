"""The invitation page's answers as HTTP sees them: status lines, header lines, escaping, language,
and that only a POST changes anything."""

import http.client
import os
import re
import threading
import time
import urllib.parse

import pytest


def request(site, method, query="", body=None, headers=None, client="127.0.0.1"):
    # lighttpd listens on 127.0.0.1; any address of the loopback net reaches it as another client.
    connection = http.client.HTTPConnection("127.0.0.1", site.port, timeout=30, source_address=(client, 0))
    try:
        path = "/CGIs/kelBaxAcceptInvite.cgi" + (f"?{query}" if query else "")
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read().decode("utf-8")
    finally:
        connection.close()


def post(site, fields, headers=None, client="127.0.0.1"):
    body = urllib.parse.urlencode(fields)
    return request(site, "POST", body=body,
                   headers={"Content-Type": "application/x-www-form-urlencoded", **(headers or {})}, client=client)


# An unknown nickname and a wrong temporary password get this one answer.
WRONG_CREDENTIALS = {"en": "The nickname or the temporary password is not right",
                     "pt-BR": "O apelido ou a senha tempor\u00e1ria n\u00e3o confere"}


def password_inputs(page):
    return re.findall(r"<input [^>]*type=\"password\"[^>]*>", page)


def test_the_form_has_the_three_empty_password_fields_and_two_buttons(site):
    before = site.snapshot()
    status, headers, page = request(site, "GET", "user=bruno.costa")
    assert status == 200, site.error_log()
    assert headers["cache-control"] == "no-store"
    assert headers["content-type"] == "text/html; charset=utf-8"
    fields = password_inputs(page)
    assert [re.search(r'name="([^"]*)"', f).group(1) for f in fields] == [
        "temporary-password", "new-password", "new-password-confirmation"]
    assert all("value=" not in f for f in fields)
    assert '<input type="hidden" name="user" value="bruno.costa">' in page
    assert re.findall(r'<button type="submit"[^>]*value="(\w+)"', page) == ["accept", "reject"]
    assert '<form method="post"' in page and "action=" not in page
    assert '<html lang="en">' in page and "Temporary password" in page
    # Showing the form reads and writes nothing.
    assert site.snapshot() == before


@pytest.mark.parametrize("accept_language, lang, label", [
    ("pt-BR,pt;q=0.9,en;q=0.8", "pt", "Senha tempor\u00e1ria"),
    ("en-GB,en;q=0.9,pt;q=0.8", "en", "Temporary password"),
    ("de;q=1,pt-PT;q=0.7,en;q=0.3", "pt", "Senha tempor\u00e1ria"),
    ("pt;q=0,en;q=0.1", "en", "Temporary password"),
])
def test_the_language_follows_accept_language(site, accept_language, lang, label):
    status, headers, page = request(site, "GET", "user=bruno.costa", headers={"Accept-Language": accept_language})
    assert status == 200
    assert headers["content-language"] == lang
    assert f'<html lang="{lang}">' in page and label in page


@pytest.mark.parametrize("query", ["", "user=", "user=bruno%20costa", "user=%3Cscript%3Ealert(1)%3C/script%3E",
                                   "user=" + "a" * 33, "other=bruno.costa"])
def test_a_get_without_a_valid_nickname_is_a_bad_request(site, query):
    status, headers, page = request(site, "GET", query)
    assert status == 400
    assert headers["cache-control"] == "no-store"
    assert "Invalid nickname (error #27)" in page
    assert "<script>" not in page and "<form" not in page


@pytest.mark.parametrize("method", ["PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"])
def test_other_methods_are_not_allowed(site, method):
    status, headers, page = request(site, method, "user=bruno.costa")
    assert status == 405
    assert headers["allow"] == "GET, POST"
    assert headers["cache-control"] == "no-store"


def test_a_body_that_is_no_form_is_a_bad_request(site):
    before = site.snapshot()
    status, headers, page = request(site, "POST", body="user=bruno.costa&action=reject",
                                    headers={"Content-Type": "text/plain"})
    assert (status, headers["cache-control"]) == (400, "no-store")
    assert "The form could not be read" in page
    status, _, _ = request(site, "POST", body="x" * 5000,
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert status == 400
    assert site.snapshot() == before


def test_refusals_name_the_code_in_the_pages_language_and_never_show_a_password(site):
    invitation = site.invite("Bruno Alves Costa", "bruno@example.org")
    before = site.snapshot()
    cases = [
        # The temporary password's rule comes first, as on the command line.
        ({"temporary-password": "short", "new-password": "Bruno.Pass1",
          "new-password-confirmation": "Bruno.Pass1"}, "Invalid password (error #11)", "Senha Invalida (erro #11)"),
        ({"temporary-password": invitation.temporary_password, "new-password": "Bruno.Pass1",
          "new-password-confirmation": "Bruno.Pass2"}, "Passwords don't match (error #14)",
         "As senhas nao conferem (erro #14)"),
        ({"temporary-password": invitation.temporary_password, "new-password": "Bad:Pass1",
          "new-password-confirmation": "Bad:Pass1"}, "Invalid password (error #11)", "Senha Invalida (erro #11)"),
        ({"temporary-password": "Wrong.Pass123", "new-password": "Bruno.Pass1",
          "new-password-confirmation": "Bruno.Pass1"}, WRONG_CREDENTIALS["en"], WRONG_CREDENTIALS["pt-BR"]),
    ]
    for fields, english, portuguese in cases:
        for language, expected in (("en", english), ("pt-BR", portuguese)):
            status, headers, page = post(site, {"user": invitation.nickname, **fields, "action": "accept"},
                                         headers={"Accept-Language": language})
            assert (status, headers["cache-control"]) == (400, "no-store"), page
            assert re.sub("&#39;", "'", page).count(expected) == 1, page
            for value in fields.values():
                assert value not in page
            assert f'href="?user={invitation.nickname}"' in page
    status, _, page = post(site, {"user": "nobody.here", "temporary-password": invitation.temporary_password,
                                  "action": "reject"})
    assert status == 400 and WRONG_CREDENTIALS["en"] in page
    status, _, page = post(site, {"user": invitation.nickname, "temporary-password": invitation.temporary_password,
                                  "action": "delete"})
    assert status == 400 and "Invalid argument (error #19)" in page
    assert site.snapshot() == before


def test_accepting_twice_finds_no_invitation_the_second_time(site):
    invitation = site.invite("Gabriel Lopes Martins", "gabriel@example.org")
    fields = {"user": invitation.nickname, "temporary-password": invitation.temporary_password,
              "new-password": "Gabriel.Pass1", "new-password-confirmation": "Gabriel.Pass1", "action": "accept"}
    status, headers, page = post(site, fields)
    assert (status, headers["cache-control"]) == (200, "no-store"), page
    assert "Invitation accepted!" in page and invitation.temporary_password not in page
    assert f"You can now log in as {invitation.nickname} with your new password." in page
    status, _, page = post(site, fields)
    assert status == 400 and WRONG_CREDENTIALS["en"] in page



def test_an_expired_invitation_cannot_be_accepted_but_can_be_rejected(site):
    invitation = site.invite("Irene Campos Moreira", "irene@example.org")
    user_id = next(line.split(":")[0] for line in site.data_file("users").decode().splitlines()
                   if line.split(":")[1] == invitation.nickname)
    invitations = site.data / "invited.users"
    lines = invitations.read_text().splitlines()
    # An expiry second long past.
    invitations.write_text("".join((f"{user_id}:{line.split(':')[1]}:1" if line.split(":")[0] == user_id else line)
                                   + "\n" for line in lines))
    before = site.snapshot()
    status, _, page = post(site, {"user": invitation.nickname, "temporary-password": invitation.temporary_password,
                                  "new-password": "Irene.Pass1", "new-password-confirmation": "Irene.Pass1",
                                  "action": "accept"})
    assert status == 400 and "The invitation expired (error #48)" in page
    assert site.snapshot() == before
    status, _, page = post(site, {"user": invitation.nickname, "temporary-password": invitation.temporary_password,
                                  "action": "reject"})
    assert status == 200 and "Invitation rejected successfully" in page
    assert invitation.nickname.encode() not in site.data_file("users")


DELAY = int(os.environ.get("KELBAX_FAILED_LOGIN_DELAY_SETTING", "2000")) / 1000


@pytest.mark.skipif(DELAY < 0.5, reason="the built delay is too short to tell from the time of an answer itself")
def test_a_failed_answer_waits_the_delay_whether_the_nickname_exists_or_not_and_a_good_one_does_not(site):
    wrong = site.invite("Joana Alves Prado", "joana@example.org")
    good = site.invite("Lucas Mota Ramos", "lucas@example.org")
    new = {"new-password": "Chosen.Pass1", "new-password-confirmation": "Chosen.Pass1"}
    failed = [
        ({"user": wrong.nickname, "temporary-password": "Wrong.Guess.7", **new, "action": "accept"}, None),
        ({"user": "nobody.here", "temporary-password": "Wrong.Guess.7", **new, "action": "accept"}, None),
        # An account that has no invitation.
        ({"user": "ana.silva", "temporary-password": "Wrong.Guess.7", "action": "reject"}, None),
    ]
    quick = [({"user": good.nickname, "temporary-password": good.temporary_password, **new, "action": "accept"},
              None)]
    outcomes = [None] * (len(failed) + len(quick))

    def one(index, fields):
        started = time.monotonic()
        status, _, page = post(site, fields)
        outcomes[index] = (status, page, time.monotonic() - started)

    # Side by side: the test takes about one delay, and each answer is timed on its own.
    threads = [threading.Thread(target=one, args=(index, fields)) for index, (fields, _) in
               enumerate(failed + quick)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (fields, code), (status, page, seconds) in zip(failed, outcomes):
        assert status == 400 and WRONG_CREDENTIALS["en"] in page, page
        assert seconds >= DELAY, (fields["user"], seconds)
    status, page, seconds = outcomes[-1]
    assert status == 200 and "Invitation accepted!" in page, page
    assert seconds < DELAY, seconds


def test_the_page_leaves_one_audit_record_per_answer_and_no_password(audited_site):
    site = audited_site
    accepted = site.invite("Helena Prado Reis", "helena@example.org")
    rejected = site.invite("Igor Santos Melo", "igor@example.org")
    uid = os.getuid()
    new = {"new-password": "Helena.Pass1", "new-password-confirmation": "Helena.Pass1"}
    answers = [
        ({"user": accepted.nickname, "temporary-password": "Wrong.Guess.7", **new, "action": "accept"}, 400,
         (4, f"failed-login command=accept nickname={accepted.nickname} uid={uid} result=42")),
        ({"user": accepted.nickname, "temporary-password": accepted.temporary_password, **new, "action": "accept"},
         200, (5, f"change command=accept actor={accepted.nickname} account={accepted.nickname} uid={uid} result=0")),
        ({"user": "nobody.here", "temporary-password": rejected.temporary_password, "action": "reject"}, 400,
         (4, f"failed-login command=reject nickname=nobody.here uid={uid} result=47")),
        ({"user": rejected.nickname, "temporary-password": rejected.temporary_password, "action": "reject"}, 200,
         (5, f"change command=reject actor={rejected.nickname} account={rejected.nickname} uid={uid} result=0")),
    ]
    secrets = [accepted.temporary_password, rejected.temporary_password, "Wrong.Guess.7", "Helena.Pass1"]
    for fields, expected_status, expected_record in answers:
        status, _, page = post(site, fields)
        assert status == expected_status, page
        [record] = site.log.wait_for(1)
        assert (record.ident, record.facility) == ("kelBaxAcceptInvite.cgi", 10), record.raw
        assert (record.priority & 7, record.text) == expected_record
        for secret in secrets:
            assert secret.encode("ascii") not in record.raw
    # Showing the form records nothing.
    assert request(site, "GET", f"user={accepted.nickname}")[0] == 200
    assert site.log.records() == []



def side_by_side(calls):
    """Runs every call at once; their results, each with its own time in seconds."""
    outcomes = [None] * len(calls)

    def one(index, call):
        started = time.monotonic()
        outcomes[index] = (*call(), time.monotonic() - started)

    threads = [threading.Thread(target=one, args=(index, call)) for index, call in enumerate(calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


@pytest.mark.parametrize("language, client", [("en", "127.0.0.3"), ("pt-BR", "127.0.0.5")])
def test_an_unknown_nickname_is_answered_as_an_invited_one_with_a_wrong_temporary_password(site, language, client):
    invited = site.invite(f"Olga Reis Tavares {language[:2]}", f"olga.{language[:2]}@example.org")
    before = site.snapshot()
    # Two different new passwords too: the temporary password is judged first.
    cases = [{"temporary-password": "Wrong.Guess.7", "new-password": "Olga.Pass1",
              "new-password-confirmation": "Olga.Pass2", "action": "accept"},
             {"temporary-password": "Wrong.Guess.7", "new-password": "x", "new-password-confirmation": "",
              "action": "accept"},
             {"temporary-password": "Wrong.Guess.7", "action": "reject"}]
    calls = [lambda fields=fields, nickname=nickname: post(
        site, {"user": nickname, **fields}, headers={"Accept-Language": language}, client=client)
        for fields in cases for nickname in (invited.nickname, "nobody.here")]
    outcomes = side_by_side(calls)
    for index in range(0, len(outcomes), 2):
        (known_status, known_headers, known_page, known_seconds), (status, headers, page, seconds) = \
            outcomes[index:index + 2]
        assert known_status == status == 400, known_page
        assert WRONG_CREDENTIALS[language] in known_page, known_page
        assert known_page.replace(invited.nickname, "nobody.here") == page
        assert known_headers["content-language"] == headers["content-language"]
        if DELAY >= 0.5:
            assert known_seconds >= DELAY and seconds >= DELAY, (known_seconds, seconds)
    assert site.snapshot() == before


LIMIT = int(os.environ.get("KELBAX_FAILED_LOGIN_LIMIT_SETTING", "10"))
THROTTLED = "Too many failed logins from here; try again later (error #73)"


def test_a_client_address_over_the_limit_is_refused_and_another_is_not(site):
    invitation = site.invite("Paulo Neves Rocha", "paulo@example.org")
    good = {"user": invitation.nickname, "temporary-password": invitation.temporary_password,
            "new-password": "Paulo.Pass1", "new-password-confirmation": "Paulo.Pass1", "action": "accept"}
    guesses = [lambda index=index: post(site, {**good, "temporary-password": f"Wrong.Guess.{index}"},
                                        client="127.0.0.2") for index in range(LIMIT)]
    for status, _, page, _ in side_by_side(guesses):
        assert status == 400 and WRONG_CREDENTIALS["en"] in page, page
    # The right temporary password from there is not even looked at, for an unknown nickname neither.
    before = site.snapshot()
    for fields in (good, {**good, "user": "nobody.here"}):
        status, _, page = post(site, fields, client="127.0.0.2")
        assert status == 400 and THROTTLED in page, page
    assert site.snapshot() == before
    status, _, page = post(site, good, client="127.0.0.4")
    assert status == 200 and "Invitation accepted!" in page, page


def padded_body(length):
    """A form of exactly length bytes that the page answers as a form: no action it knows."""
    head = "user=bruno.costa&action=none&padding="
    return head + "x" * (length - len(head))


@pytest.mark.parametrize("length, readable", [(4096, True), (4097, False)])
def test_the_body_is_read_up_to_its_bound_and_not_one_byte_more(site, length, readable):
    before = site.snapshot()
    body = padded_body(length)
    assert len(body) == length
    status, headers, page = request(site, "POST", body=body,
                                    headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert (status, headers["cache-control"]) == (400, "no-store")
    assert ("Invalid argument (error #19)" in page) == readable, page
    assert ("The form could not be read" in page) == (not readable), page
    assert site.snapshot() == before


def test_an_invitation_is_accepted_while_the_relay_refuses_the_welcome_mail(refusing_site):
    site = refusing_site
    invitation = site.invite("Rita Lemos Farias", "rita@example.org")
    status, headers, page = post(site, {"user": invitation.nickname,
                                        "temporary-password": invitation.temporary_password,
                                        "new-password": "Rita.Pass1", "new-password-confirmation": "Rita.Pass1",
                                        "action": "accept"})
    assert (status, headers["cache-control"]) == (200, "no-store"), page
    assert "Invitation accepted!" in page
    assert f"You can now log in as {invitation.nickname} with your new password." in page
    # The note: the mail is what failed, and only that.
    assert "(error #36)" in page, page
    assert site.refusing.messages() == []
    assert site.data_file("invited.users") == b""
    done = site.kelbax("-p", lines=[invitation.nickname, "Rita.Pass1", "Rita.Pass2", "Rita.Pass2"])
    assert done.status == 0, done.stdout


@pytest.mark.parametrize("query, accept_language, lang, label", [
    ("user=bruno.costa&language=pt", "en-US,en", "pt", "Senha tempor\u00e1ria"),
    ("language=en&user=bruno.costa", "pt-BR,pt", "en", "Temporary password"),
    # A choice the pages do not have leaves the browser's.
    ("user=bruno.costa&language=de", "pt-BR,pt", "pt", "Senha tempor\u00e1ria"),
])
def test_an_explicit_language_choice_holds_over_accept_language(site, query, accept_language, lang, label):
    status, headers, page = request(site, "GET", query, headers={"Accept-Language": accept_language})
    assert status == 200, page
    assert headers["content-language"] == lang
    assert f'<html lang="{lang}">' in page and label in page


def test_a_refusal_in_the_chosen_language_names_it_in_its_header_too(site):
    status, headers, page = post(site, {"user": "nobody.here", "temporary-password": "Wrong.Guess.7",
                                        "action": "reject", "language": "pt"}, headers={"Accept-Language": "en"},
                                  client="127.0.0.6")
    assert (status, headers["content-language"], headers["cache-control"]) == (400, "pt", "no-store")
    assert WRONG_CREDENTIALS["pt-BR"] in page
    # Before the form is read, the browser's language is all there is.
    status, headers, _ = request(site, "PUT", "user=bruno.costa&language=pt", headers={"Accept-Language": "pt-BR"})
    assert (status, headers["content-language"]) == (405, "pt")
