"""-n (request registration), -v and -d (approve, disapprove) and -p (change a password): prompts,
output lines, what the store holds afterwards and the mail the real SMTP catcher received; on each
store (the users file's backup on the files alone)."""


import pytest

from clock_support import program_time
from conftest import error_line
from smtp_catcher import SmtpCatcher
from registration_support import (NEW_USER_PROMPTS, body, encodes, newcomer_arguments, request_lines,
                                  request_registration, users_by_nickname)

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "

ROOT = ("root.admin", "Admin.pass1")
ANA = ("ana.silva", "Ana.pass1")
BRUNO = ("bruno.costa", "Bruno.pass1")

NEWCOMER = ("Daniel Souza Ramos", "daniel@example.org")
NEWCOMER_PASSWORD = "Daniel.pass1"


@pytest.fixture
def friends(every_store):
    # Older methods than the configured SHA-512, to show that a change moves the account to it.
    every_store.add_account(0, "root.admin", "Admin.pass1", 1, "Root Admin", "root@example.org", method="")
    every_store.add_account(1, "ana.silva", "Ana.pass1", 2, "Ana Maria Silva", "ana@example.org")
    every_store.add_account(2, "bruno.costa", "Bruno.pass1", 3, "Bruno Costa", "bruno@example.org", method="$5$")
    every_store.sync()
    return every_store


def users_file(kelbax):
    """The accounts as the store holds them, in the users file's layout."""
    return kelbax.stored_file("users")


def backup_file(kelbax):
    path = kelbax.data_directory / "users.backup"
    return path.read_bytes() if path.exists() else None


def backup_is(kelbax, expected):
    """The users file's backup is the files' own rule; a database keeps backups of its own."""
    return kelbax.store != "files" or backup_file(kelbax) == expected


# ---- -n ------------------------------------------------------------------------------------------


def test_new_registers_the_account_and_the_request_and_mails_the_friend(friends, mail):
    before = program_time()
    done = friends.feed("-n", *newcomer_arguments(*NEWCOMER, "ana@example.org"),
                        lines=[NEWCOMER_PASSWORD, NEWCOMER_PASSWORD])
    after = program_time()
    assert done.status == 0
    # The line ends with the nickname itself: no final period.
    assert done.stdout == (NEW_USER_PROMPTS
                           + "Request registered successfully! The new user's nickname is: daniel.ramos\n")

    user_id, encoding, profile, name, email = users_by_nickname(friends)["daniel.ramos"]
    assert (user_id, profile, name, email) == (3, 4, *NEWCOMER)
    assert encoding.startswith("$6$") and encodes(NEWCOMER_PASSWORD, encoding)

    [request] = request_lines(friends)
    expiry, friend_id, requester_id, request_encoding = request.split(":")
    assert (int(friend_id), int(requester_id), request_encoding) == (1, 3, encoding)
    assert before + 604800 <= int(expiry) <= after + 604800

    [message] = mail.messages()
    assert message.rcpt_tos == ["ana@example.org"]
    assert message.parsed["Subject"] == "Projeto"
    text = body(message)
    assert "user Daniel Souza Ramos has requested to register on the system." in text
    assert text.count("Daniel Souza Ramos") == 3
    assert NEWCOMER_PASSWORD not in message.data.decode("ascii")


def test_new_in_portuguese(friends, mail):
    done = friends.feed("-n", *newcomer_arguments(*NEWCOMER, "ana@example.org"), "language=portuguese",
                        lines=[NEWCOMER_PASSWORD, NEWCOMER_PASSWORD])
    assert (done.status, done.stdout) == (0, "Informe a senha do novo usuario:Confirme a senha do novo usuario:"
                                             "Solicitacao de registro enviada com sucesso! "
                                             "O apelido do novo usuario e: daniel.ramos\n")


def test_new_takes_the_second_nickname_when_the_first_is_taken(friends, mail):
    assert request_registration(friends, *NEWCOMER, "ana@example.org") == "daniel.ramos"
    assert request_registration(friends, NEWCOMER[0], "other.daniel@example.org", "ana@example.org") == "daniel.souza"
    assert [line.split(":")[2] for line in request_lines(friends)] == ["3", "4"]


@pytest.mark.parametrize("arguments,typed,prompted,code,text", [
    (newcomer_arguments(*NEWCOMER, "ana@example.org"), ["Daniel.pass1", "Daniel.pass2"], True,
     14, "Passwords don't match"),
    (newcomer_arguments(*NEWCOMER, "ana@example.org"), ["abc12", "abc12"], True, 11, "Invalid password"),
    (newcomer_arguments(*NEWCOMER, "nobody@example.org"), [NEWCOMER_PASSWORD] * 2, True, 41, "User not found"),
    # Addresses are compared exactly.
    (newcomer_arguments(*NEWCOMER, "Ana@example.org"), [NEWCOMER_PASSWORD] * 2, True, 41, "User not found"),
    (["username=Daniel Souza Ramos", "confirm-username=Daniel Sousa Ramos", "email=daniel@example.org",
      "confirm-email=daniel@example.org", "friend-email=ana@example.org"], [NEWCOMER_PASSWORD] * 2, True,
     9, "Invalid name"),
    (["username=Daniel Souza Ramos", "confirm-username=Daniel Souza Ramos", "email=daniel@example.org",
      "confirm-email=dan@example.org", "friend-email=ana@example.org"], [NEWCOMER_PASSWORD] * 2, True,
     8, "Invalid email"),
    # Two words give no nickname, so no password is asked for.
    (newcomer_arguments("Daniel Ramos", "daniel@example.org", "ana@example.org"), [NEWCOMER_PASSWORD] * 2, False,
     40, "Cannot create nickname"),
])
def test_new_failures_store_nothing_and_send_nothing(friends, mail, arguments, typed, prompted, code, text):
    users = users_file(friends)
    done = friends.feed("-n", *arguments, lines=typed)
    assert (done.status, done.stdout) == (code, (NEW_USER_PROMPTS if prompted else "") + error_line(code, text))
    assert users_file(friends) == users
    assert backup_is(friends, None)
    assert request_lines(friends) == []
    assert mail.messages() == []


def test_new_without_friend_email_is_refused_in_english(friends):
    done = friends.run("-n", *newcomer_arguments(*NEWCOMER, "ana@example.org")[:4], "language=portuguese")
    assert (done.status, done.stdout) == (24, error_line(24, "Too few arguments"))


def test_new_on_a_terminal_keeps_the_password_out_of_sight(friends, mail):
    child = friends.spawn("-n", *newcomer_arguments(*NEWCOMER, "ana@example.org"))
    child.expect_exact("Inform the new user's password:")
    child.sendline(NEWCOMER_PASSWORD)
    child.expect_exact("Confirm the new user's password:")
    child.sendline(NEWCOMER_PASSWORD)
    done = friends.finish(child)
    assert done.status == 0
    assert "Request registered successfully! The new user's nickname is: daniel.ramos\r\n" in done.stdout
    assert NEWCOMER_PASSWORD not in child.before + done.stdout
    assert encodes(NEWCOMER_PASSWORD, users_by_nickname(friends)["daniel.ramos"][1])


def test_new_when_the_relay_refuses_the_mail_keeps_account_and_request(friends, monkeypatch, tmp_path):
    with SmtpCatcher(directory=tmp_path, refuse=True) as relay:
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1")
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_PORT", str(relay.port))
        done = friends.feed("-n", *newcomer_arguments(*NEWCOMER, "ana@example.org"),
                            lines=[NEWCOMER_PASSWORD, NEWCOMER_PASSWORD])
        assert relay.messages() == []
    assert (done.status, done.stdout) == (36, NEW_USER_PROMPTS + error_line(36, "Could not send email"))
    assert users_by_nickname(friends)["daniel.ramos"][0] == 3
    assert [line.split(":")[1:3] for line in request_lines(friends)] == [["1", "3"]]


# ---- -v and -d -----------------------------------------------------------------------------------


@pytest.fixture
def pending(friends, mail):
    """Daniel has asked Ana to vouch for him."""
    assert request_registration(friends, *NEWCOMER, "ana@example.org", NEWCOMER_PASSWORD) == "daniel.ramos"
    return friends


def decide(kelbax, option, caller, *extra, requester="daniel.ramos"):
    return kelbax.feed(option, f"user={requester}", "username=Whoever", *extra, lines=list(caller))


def test_approve_lets_the_requester_in_and_tells_him(pending, mail):
    users, backup = users_file(pending), backup_file(pending)
    # Still pending: the requester cannot log in.
    assert decide(pending, "-v", ("daniel.ramos", NEWCOMER_PASSWORD)).status == 53

    done = decide(pending, "-v", ANA)
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Registration request successfully approved!\n")
    assert request_lines(pending) == []
    assert users_file(pending) == users and backup_is(pending, backup)

    mailed = mail.messages()[1:]
    assert [message.rcpt_tos for message in mailed] == [["daniel@example.org"]]
    text = body(mailed[0])
    assert "user Ana Maria Silva has approved your request." in text
    assert text.count("Ana Maria Silva") == 3

    # The login now passes; there is simply no request left to decide on.
    done = decide(pending, "-v", ("daniel.ramos", NEWCOMER_PASSWORD))
    assert (done.status, done.stdout) == (55, LOGIN_PROMPTS + error_line(55, "Request not found"))


def test_disapprove_removes_the_account_and_tells_the_requester(pending, mail):
    users = users_file(pending)
    done = decide(pending, "-d", ANA)
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Registration request successfully disapproved.\n")
    assert "daniel.ramos" not in users_by_nickname(pending)
    assert set(users_by_nickname(pending)) == {"root.admin", "ana.silva", "bruno.costa"}
    assert backup_is(pending, users)
    assert request_lines(pending) == []

    mailed = mail.messages()[1:]
    assert [message.rcpt_tos for message in mailed] == [["daniel@example.org"]]
    text = body(mailed[0])
    assert "Sorry, but user Ana Maria Silva has not approved your request." in text
    assert text.count("Ana Maria Silva") == 3

    done = decide(pending, "-v", ("daniel.ramos", NEWCOMER_PASSWORD))
    assert (done.status, done.stdout) == (41, LOGIN_PROMPTS + error_line(41, "User not found"))


@pytest.mark.parametrize("option", ["-v", "-d"])
@pytest.mark.parametrize("caller,requester,prompts,code,text", [
    # Logged in, but not the friend the request names.
    (BRUNO, "daniel.ramos", LOGIN_PROMPTS, 55, "Request not found"),
    (ROOT, "daniel.ramos", LOGIN_PROMPTS, 55, "Request not found"),
    (("ana.silva", "Ana.pass2"), "daniel.ramos", LOGIN_PROMPTS, 42, "Incorrect password"),
    (("nobody.here", "Any.pass1"), "daniel.ramos", LOGIN_PROMPTS, 41, "User not found"),
    (ANA, "nobody.here", LOGIN_PROMPTS, 41, "User not found"),
    # A nickname that cannot be one: the password is not even asked for.
    (("ana silva", "Ana.pass1"), "daniel.ramos", "Inform your nickname: ", 27, "Invalid nickname"),
    (("ana.silva", "short"), "daniel.ramos", LOGIN_PROMPTS, 11, "Invalid password"),
])
def test_refused_decisions_change_nothing(pending, mail, option, caller, requester, prompts, code, text):
    users, requests = users_file(pending), request_lines(pending)
    done = decide(pending, option, caller, requester=requester)
    assert (done.status, done.stdout) == (code, prompts + error_line(code, text))
    assert (users_file(pending), request_lines(pending)) == (users, requests)
    assert len(mail.messages()) == 1


@pytest.mark.parametrize("option", ["-v", "-d"])
def test_decision_needs_username_though_it_names_nobody(pending, option):
    done = pending.feed(option, "user=daniel.ramos", "language=portuguese", lines=list(ANA))
    assert (done.status, done.stdout) == (24, error_line(24, "Too few arguments"))
    assert len(request_lines(pending)) == 1


@pytest.mark.parametrize("option,line", [
    ("-v", "Pedido de registro aprovado com exito!"),
    ("-d", "Pedido de registro nao aprovado."),
])
def test_decisions_in_portuguese(pending, option, line):
    done = decide(pending, option, ANA, "language=portuguese")
    assert (done.status, done.stdout) == (0, "Informe seu apelido: Digite sua senha: " + line + "\n")


@pytest.mark.parametrize("option,line", [
    ("-v", "Registration request successfully approved!"),
    ("-d", "Registration request successfully disapproved."),
])
def test_decision_on_a_terminal_keeps_the_password_out_of_sight(pending, option, line):
    child = pending.spawn(option, "user=daniel.ramos", "username=Whoever")
    child.expect_exact("Inform your nickname: ")
    child.sendline(ANA[0])
    child.expect_exact("Inform your password: ")
    seen = child.before
    child.sendline(ANA[1])
    done = pending.finish(child)
    assert done.status == 0
    # The nickname is echoed as typed; the password is not.
    assert ANA[0] in seen
    assert done.stdout.endswith(line + "\r\n")
    assert ANA[1] not in seen + done.stdout
    assert request_lines(pending) == []


# ---- -p ------------------------------------------------------------------------------------------


def change_password(kelbax, caller, new, confirmation=None, *arguments):
    return kelbax.feed("-p", *arguments, lines=[*caller, new, new if confirmation is None else confirmation])


@pytest.mark.parametrize("caller", [ROOT, ANA, BRUNO])
def test_own_password(friends, caller):
    before = users_by_nickname(friends)
    users = users_file(friends)
    done = change_password(friends, caller, "Fresh.pass9")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS
                                          + "User's password changed successfully.\n")
    after = users_by_nickname(friends)
    nickname = caller[0]
    # The DES and SHA-256 encodings move to the configured SHA-512.
    assert after[nickname][1].startswith("$6$") and encodes("Fresh.pass9", after[nickname][1])
    assert not encodes(caller[1], after[nickname][1])
    assert {k: v for k, v in after.items() if k != nickname} == {k: v for k, v in before.items() if k != nickname}
    assert backup_is(friends, users)


@pytest.mark.parametrize("target", ["bruno.costa", "root.admin", "ana.silva"])
def test_profile_2_sets_the_password_of_any_user(friends, target):
    before = users_by_nickname(friends)
    done = change_password(friends, ANA, "Given.pass9", None, f"user={target}")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS
                                          + "User's password changed successfully.\n")
    after = users_by_nickname(friends)
    assert encodes("Given.pass9", after[target][1])
    assert {k: v for k, v in after.items() if k != target} == {k: v for k, v in before.items() if k != target}


@pytest.mark.parametrize("caller", [ROOT, BRUNO])
def test_other_users_password_is_refused_below_profile_2_before_any_new_password(friends, caller):
    users = users_file(friends)
    done = change_password(friends, caller, "Given.pass9", None, "user=ana.silva")
    assert (done.status, done.stdout) == (44, LOGIN_PROMPTS + error_line(44, "Permission denied"))
    assert users_file(friends) == users


@pytest.mark.parametrize("caller,new,confirmation,arguments,prompts,code,text", [
    # The login fails before the new password is asked for.
    (("bruno.costa", "Bruno.pass2"), "Fresh.pass9", None, [], LOGIN_PROMPTS, 42, "Incorrect password"),
    (BRUNO, "Fresh.pass9", "Fresh.pass8", [], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS, 14, "Passwords don't match"),
    (BRUNO, "abc12", None, [], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS, 11, "Invalid password"),
    (BRUNO, "has blank", None, [], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS, 11, "Invalid password"),
    (BRUNO, "x" * 33, None, [], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS, 11, "Invalid password"),
    (ANA, "Fresh.pass9", None, ["user=nobody.here"], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS, 41, "User not found"),
    (ANA, "Fresh.pass9", "Fresh.pass8", ["user=bruno.costa"], LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS,
     14, "Passwords don't match"),
])
def test_failed_password_changes_leave_the_users_file_alone(friends, caller, new, confirmation, arguments, prompts,
                                                             code, text):
    users = users_file(friends)
    done = change_password(friends, caller, new, confirmation, *arguments)
    assert (done.status, done.stdout) == (code, prompts + error_line(code, text))
    assert users_file(friends) == users
    assert backup_is(friends, None)


def test_pending_requester_cannot_change_his_password(pending):
    done = change_password(pending, ("daniel.ramos", NEWCOMER_PASSWORD), "Fresh.pass9")
    assert (done.status, done.stdout) == (53, LOGIN_PROMPTS + error_line(53, "User still awaiting for approval"))


def test_password_in_portuguese(friends):
    done = change_password(friends, BRUNO, "Fresh.pass9", None, "language=portuguese")
    assert (done.status, done.stdout) == (0, "Informe seu apelido: Digite sua senha: Informe a nova senha: "
                                             "Confirme a nova senha: Senha alterada com exito.\n")


def test_password_on_a_terminal_keeps_every_password_out_of_sight(friends):
    child = friends.spawn("-p", "user=bruno.costa")
    child.expect_exact("Inform your nickname: ")
    child.sendline(ANA[0])
    child.expect_exact("Inform your password: ")
    seen = child.before
    child.sendline(ANA[1])
    child.expect_exact("Inform the new password: ")
    seen += child.before
    child.sendline("Given.pass9")
    child.expect_exact("Confirm the new password: ")
    seen += child.before
    child.sendline("Given.pass9")
    done = friends.finish(child)
    assert done.status == 0
    assert done.stdout.endswith("User's password changed successfully.\r\n")
    assert ANA[1] not in seen + done.stdout and "Given.pass9" not in seen + done.stdout
    assert encodes("Given.pass9", users_by_nickname(friends)["bruno.costa"][1])


# ---- configuration -------------------------------------------------------------------------------


@pytest.mark.parametrize("arguments", [
    ["-n", *newcomer_arguments(*NEWCOMER, "ana@example.org")],
    ["-v", "user=daniel.ramos", "username=Whoever"],
    ["-d", "user=daniel.ramos", "username=Whoever"],
    ["-p"],
    ["-p", "user=bruno.costa"],
])
def test_missing_configuration_is_reported_plainly_before_any_prompt(kelbax, arguments):
    done = kelbax.feed(*arguments, "configuration=elsewhere.cfg", "language=portuguese", lines=list(ANA))
    assert (done.status, done.stdout) == (29, error_line(29, "Nao foi possivel abrir arquiv"))
