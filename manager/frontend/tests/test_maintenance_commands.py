"""-U, -l, -u, -r, -m, -e, -c and -g: account maintenance by a logged-in caller, through the real
binary, with the mail caught by the real SMTP server; on each store, the records read back from it
(the files' own rules, line formats, modes and the backup, on the files alone)."""

import os
import re
import stat
import time

import pytest

from clock_support import program_time
from conftest import FILES_ONLY, error_line
from crypt_support import encode
from registration_support import body, encodes, users_by_nickname


LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
LOGIN_PROMPTS_PT = "Informe seu apelido: Digite sua senha: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "

ROOT = ("root.admin", "Admin.pass1")
ANA = ("ana.silva", "Ana.pass1")
BRUNO = ("bruno.costa", "Bruno.pass1")
CARLA = ("carla.dias", "Carla.pass1")
DAVI = ("davi.souza", "Davi.pass1")

# Known times for files the tests write themselves: 2023-11-14 and 2023-11-15, UTC.
LOCKED_AT = 1700000000
ASKED_AT = 1700086400


def add_people(kelbax):
    kelbax.add_account(0, "root.admin", "Admin.pass1", 1, "Root Admin", "root@example.org")
    kelbax.add_account(1, "ana.silva", "Ana.pass1", 2, "Ana Maria Silva", "ana@example.org")
    kelbax.add_account(2, "bruno.costa", "Bruno.pass1", 3, "Bruno Alves Costa", "bruno@example.org")
    kelbax.add_account(3, "carla.dias", "Carla.pass1", 3, "Carla Lima Dias", "carla@example.org")
    kelbax.add_account(4, "davi.souza", "Davi.pass1", 5, "Davi Lima Souza", "davi@example.org")
    # Every login creates it when missing; present from the start, it shows no change of its own.
    (kelbax.data_directory / "requesting.users").write_bytes(b"")
    kelbax.sync()
    return kelbax


@pytest.fixture
def people(every_store):
    return add_people(every_store)


@pytest.fixture
def people_in_files(configured):
    return add_people(configured)


def maintain(kelbax, option, caller, *arguments):
    """Runs option as caller, who types nickname and password at the login prompts."""
    return kelbax.feed(option, *arguments, lines=[caller[0], caller[1]])


def data_file(kelbax, name):
    """A data file as the store holds it, None when there is none."""
    return kelbax.stored_file(name)


def snapshot(kelbax):
    """Every data file as the store holds it, so a refusal can be shown to have changed nothing (the
    failed-login counts aside: a refusal may add to them)."""
    return {name: content for name, content in kelbax.stored_files().items() if name != "failed-logins.users"}


def write_locks(kelbax, *lines):
    kelbax.write_data_file("locked.users", "".join(f"{line}\n" for line in lines))


def write_changes(kelbax, content):
    kelbax.write_data_file("email-changes.users", content)


def lock_lines(kelbax):
    content = data_file(kelbax, "locked.users")
    return [] if content is None else content.decode("ascii").splitlines()


def change_lines(kelbax):
    content = data_file(kelbax, "email-changes.users")
    return [] if content is None else content.decode("ascii").splitlines()


def is_private(kelbax, name):
    return stat.S_IMODE(os.stat(kelbax.data_directory / name).st_mode) == 0o600


def logs_in(kelbax, who):
    """True when who's login succeeds: -p stops at the new-password prompts only after a good login."""
    done = kelbax.feed("-p", lines=[who[0], who[1], "x", "y"])
    return done.stdout == LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match")


def mail_text(message):
    return message.data.decode("latin-1")


# ---- -l ------------------------------------------------------------------------------------------


def test_lock_files_the_lock_and_mails_the_account(people, mail):
    users = data_file(people, "users")
    before = program_time()
    done = maintain(people, "-l", ROOT, "user=bruno.costa")
    after = program_time()
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Account locked successfully.\n")
    [line] = lock_lines(people)
    user_id, locked_at, asked_at = line.split(":")
    assert (user_id, asked_at) == ("2", "0") and before <= int(locked_at) <= after
    assert people.store != "files" or is_private(people, "locked.users")
    assert data_file(people, "users") == users

    [message] = mail.messages()
    assert message.rcpt_tos == ["bruno@example.org"]
    assert message.parsed["Subject"] == "Projeto"
    text = body(message)
    assert "Your account bruno.costa has been locked" in text
    assert "Sua conta bruno.costa foi bloqueada" in text
    assert "kelBax -u user=bruno.costa" in text


def test_locks_stay_in_id_order(people, mail):
    assert maintain(people, "-l", ROOT, "user=davi.souza").status == 0
    assert maintain(people, "-l", ROOT, "user=bruno.costa").status == 0
    assert [line.split(":")[0] for line in lock_lines(people)] == ["2", "4"]


def test_lock_in_portuguese(people, mail):
    done = maintain(people, "-l", ROOT, "user=bruno.costa", "language=portuguese")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Conta bloqueada com sucesso.\n")


@pytest.mark.parametrize("caller,target,code,text", [
    (ANA, "root.admin", 44, "Permission denied"),      # the administrator's account
    pytest.param(ROOT, "root.admin", 44, "Permission denied", marks=FILES_ONLY),     # not even by himself
    # The same profile carries no rights.
    pytest.param(CARLA, "bruno.costa", 44, "Permission denied", marks=FILES_ONLY),
    pytest.param(BRUNO, "ana.silva", 44, "Permission denied", marks=FILES_ONLY),
    pytest.param(BRUNO, "bruno.costa", 44, "Permission denied", marks=FILES_ONLY),
    (ANA, "nobody.here", 41, "User not found"),
    (ROOT, "davi.souza", 68, "The account is already locked"),
])
def test_refused_locks_change_nothing(people, mail, caller, target, code, text):
    write_locks(people, f"4:{LOCKED_AT}:0")
    before = snapshot(people)
    done = maintain(people, "-l", caller, f"user={target}")
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before
    assert mail.messages() == []


def test_locked_account_cannot_log_in_but_a_wrong_password_says_so_first(people):
    write_locks(people, f"2:{LOCKED_AT}:0")
    done = maintain(people, "-p", BRUNO)
    assert (done.status, done.stdout) == (67, LOGIN_PROMPTS + error_line(67, "The account is locked"))
    done = maintain(people, "-p", ("bruno.costa", "Wrong.pass1"))
    assert (done.status, done.stdout) == (42, LOGIN_PROMPTS + error_line(42, "Incorrect password"))
    done = people.feed("-p", "language=portuguese", lines=list(BRUNO))
    assert done.stdout == LOGIN_PROMPTS_PT + error_line(67, "A conta esta bloqueada")
    assert logs_in(people, CARLA)


def test_corrupted_locked_users_file_refuses_every_login(people_in_files):
    people = people_in_files
    write_locks(people, "2:x:0")
    done = maintain(people, "-p", CARLA)
    assert (done.status, done.stdout) == (34, LOGIN_PROMPTS + error_line(34, "The user file is corrupted."))


def test_lock_when_the_relay_refuses_keeps_the_lock(people, refusing_relay):
    done = maintain(people, "-l", ROOT, "user=bruno.costa")
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert [line.split(":")[0] for line in lock_lines(people)] == ["2"]


# ---- -u ------------------------------------------------------------------------------------------


def test_owner_asks_for_unlocking_once(people, mail):
    write_locks(people, f"2:{LOCKED_AT}:0", f"4:{LOCKED_AT}:{ASKED_AT}")
    before = program_time()
    done = maintain(people, "-u", BRUNO, "user=bruno.costa")
    after = program_time()
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Unlocking request registered.\n")
    first, davi = lock_lines(people)
    assert davi == f"4:{LOCKED_AT}:{ASKED_AT}"
    user_id, locked_at, asked_at = first.split(":")
    assert (user_id, locked_at) == ("2", str(LOCKED_AT)) and before <= int(asked_at) <= after
    # A second request keeps the time of the first.
    done = maintain(people, "-u", DAVI, "user=davi.souza", "language=portuguese")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Pedido de desbloqueio registrado.\n")
    assert lock_lines(people) == [first, davi]
    assert mail.messages() == []


def test_unlock_removes_lock_and_request_and_mails_the_account(people, mail):
    write_locks(people, f"2:{LOCKED_AT}:{ASKED_AT}", f"4:{LOCKED_AT}:0")
    done = maintain(people, "-u", ANA, "user=bruno.costa")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Account unlocked successfully.\n")
    assert lock_lines(people) == [f"4:{LOCKED_AT}:0"]
    [message] = mail.messages()
    assert message.rcpt_tos == ["bruno@example.org"]
    assert message.parsed["Subject"] == "Projeto"
    assert "Your account bruno.costa has been unlocked" in body(message)
    assert "Sua conta bruno.costa foi desbloqueada" in body(message)
    assert logs_in(people, BRUNO)


@pytest.mark.parametrize("caller,target,code,text", [
    (CARLA, "bruno.costa", 44, "Permission denied"),        # no rights over another account
    (ROOT, "carla.dias", 69, "The account is not locked"),
    pytest.param(CARLA, "carla.dias", 69, "The account is not locked", marks=FILES_ONLY),  # his own, and not locked
    (BRUNO, "davi.souza", 67, "The account is locked"),      # locked: may ask for himself only
    (("bruno.costa", "Wrong.pass1"), "bruno.costa", 42, "Incorrect password"),
    (ROOT, "nobody.here", 41, "User not found"),
])
def test_refused_unlocks_change_nothing(people, mail, caller, target, code, text):
    write_locks(people, f"2:{LOCKED_AT}:0", f"4:{LOCKED_AT}:0")
    before = snapshot(people)
    done = maintain(people, "-u", caller, f"user={target}")
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before
    assert mail.messages() == []


# ---- -U ------------------------------------------------------------------------------------------

HEADING = "    %-20s%-40s%-40s%-12s%s\n" % ("NICKNAME", "NAME", "EMAIL", "LOCKED", "UNLOCKING REQUESTED")


def row(number, nickname, name, email, locked, requested):
    return "%2i. %-20s%-40s%-40s%-12s%s\n" % (number, nickname, name, email, locked, requested)


def test_unlocking_requests_lists_the_locked_accounts_the_caller_has_rights_over(people):
    write_locks(people, f"1:{LOCKED_AT}:0", f"2:{LOCKED_AT}:{ASKED_AT}", f"4:{ASKED_AT}:0")
    done = maintain(people, "-U", ROOT)
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Locked accounts:\n\n" + HEADING
                                          + row(1, "ana.silva", "Ana Maria Silva", "ana@example.org", "2023-11-14", "no")
                                          + row(2, "bruno.costa", "Bruno Alves Costa", "bruno@example.org",
                                                "2023-11-14", "yes (2023-11-15)")
                                          + row(3, "davi.souza", "Davi Lima Souza", "davi@example.org", "2023-11-15", "no")
                                          + "\n Total: 3.\n")
    # Profile 2 does not see the other profile 2 account.
    write_locks(people, f"2:{LOCKED_AT}:{ASKED_AT}", f"4:{ASKED_AT}:0")
    done = people.feed("-U", "language=portuguese", lines=list(ANA))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Contas bloqueadas:\n\n" + HEADING
                                          + row(1, "bruno.costa", "Bruno Alves Costa", "bruno@example.org",
                                                "2023-11-14", "sim (2023-11-15)")
                                          + row(2, "davi.souza", "Davi Lima Souza", "davi@example.org", "2023-11-15", "nao")
                                          + "\n Total: 2.\n")


@pytest.mark.parametrize("caller,locks,code,text", [
    (CARLA, [f"4:{LOCKED_AT}:0"], 44, "Permission denied"),
    (ROOT, [], 70, "There is no locked account"),
    (ANA, [f"0:{LOCKED_AT}:0"], 70, "There is no locked account"),  # nobody he has rights over
])
def test_unlocking_requests_refusals(people, caller, locks, code, text):
    write_locks(people, *locks)
    done = maintain(people, "-U", caller)
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))


def test_the_whole_lock_cycle(people, mail):
    assert maintain(people, "-l", ANA, "user=bruno.costa").status == 0
    assert maintain(people, "-p", BRUNO).status == 67
    assert maintain(people, "-u", BRUNO, "user=bruno.costa").stdout == (LOGIN_PROMPTS
                                                                      + "Unlocking request registered.\n")
    listing = maintain(people, "-U", ANA).stdout
    [bruno] = [line for line in listing.splitlines() if "bruno.costa" in line]
    assert bruno.endswith(" yes (%s)" % time.strftime("%Y-%m-%d", time.gmtime()))
    assert maintain(people, "-u", ANA, "user=bruno.costa").status == 0
    assert logs_in(people, BRUNO)
    assert maintain(people, "-U", ANA).status == 70
    assert [message.rcpt_tos for message in mail.messages()] == [["bruno@example.org"]] * 2


# ---- -r ------------------------------------------------------------------------------------------

# The password stands on a line of its own: its alphabet has "." and "!", which must not be read as
# the sentence's end.
TEMPORARY = re.compile(r"\nYour temporary password is:\r?\n([A-Za-z0-9!.]{16})\r?\n")


@pytest.mark.parametrize("caller,target", [(ROOT, BRUNO), (ANA, ROOT), (CARLA, DAVI), (ANA, ANA)])
def test_reset_mails_a_temporary_password_that_replaces_the_old_one(people, mail, caller, target):
    done = maintain(people, "-r", caller, f"user={target[0]}")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Password reset successfully. "
                                          "The temporary password was sent by email.\n")
    [message] = mail.messages()
    assert message.rcpt_tos == [users_by_nickname(people)[target[0]][4]]
    assert message.parsed["Subject"] == "Projeto"
    text = body(message)
    temporary = TEMPORARY.search(text).group(1)
    assert re.search(rf"\nSua senha temporaria e:\r?\n{re.escape(temporary)}\r?\n", text) and "kelBax -p" in text
    encoding = users_by_nickname(people)[target[0]][1]
    assert encoding.startswith("$6$") and encodes(temporary, encoding)
    assert temporary not in data_file(people, "users").decode("ascii")
    assert not logs_in(people, target)
    assert logs_in(people, (target[0], temporary))


@pytest.mark.parametrize("caller,target,code,text", [
    (CARLA, "bruno.costa", 44, "Permission denied"),
    pytest.param(BRUNO, "bruno.costa", 44, "Permission denied", marks=FILES_ONLY),  # his own: -p is the way
    pytest.param(DAVI, "carla.dias", 44, "Permission denied", marks=FILES_ONLY),
    (ROOT, "nobody.here", 41, "User not found"),
])
def test_refused_resets_change_nothing(people, mail, caller, target, code, text):
    before = snapshot(people)
    done = maintain(people, "-r", caller, f"user={target}", "language=portuguese")
    texts = {44: "Permissao negada", 41: "Usuario nao encontrado"}
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS_PT + error_line(code, texts[code]))
    assert snapshot(people) == before
    assert mail.messages() == []


def test_reset_when_the_relay_refuses_still_replaces_the_password(people, refusing_relay):
    done = maintain(people, "-r", ROOT, "user=bruno.costa")
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert not logs_in(people, BRUNO)


# ---- -m ------------------------------------------------------------------------------------------


def name_arguments(target, name, confirmation=None):
    return [f"user={target}", f"username={name}", f"confirm-username={confirmation or name}"]


@pytest.mark.parametrize("caller", [BRUNO, ANA])
def test_modify_changes_the_name_and_keeps_the_nickname(people, caller):
    done = maintain(people, "-m", caller, *name_arguments("bruno.costa", "Bruno Alves Costa Neto"))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "User name changed successfully.\n")
    line = people.users_lines()[2]
    assert line.startswith("2:bruno.costa:$6$") and line.endswith(":3:Bruno Alves Costa Neto:bruno@example.org")
    # The backup is the files' own; a database keeps its own backups.
    assert people.store != "files" or data_file(people, "users.backup") is not None


def test_modify_in_portuguese(people):
    done = people.feed("-m", *name_arguments("bruno.costa", "Bruno Alves Costa Neto"), "language=portuguese",
                       lines=list(BRUNO))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Nome de usuario alterado com sucesso.\n")


@pytest.mark.parametrize("caller,arguments,code,text", [
    pytest.param(BRUNO, name_arguments("bruno.costa", "Bruno Alves Costa", "Bruno Alves Costas"), 22,
                 "User names don't match.", marks=FILES_ONLY),
    # No nickname could come of it.
    pytest.param(BRUNO, name_arguments("bruno.costa", "Bruno Costa"), 9, "Invalid name", marks=FILES_ONLY),
    (CARLA, name_arguments("bruno.costa", "Bruno Alves Costa Neto"), 44, "Permission denied"),
    pytest.param(ANA, name_arguments("root.admin", "Root Admin Second"), 44, "Permission denied", marks=FILES_ONLY),
    (ROOT, name_arguments("nobody.here", "Nobody Here There"), 41, "User not found"),
])
def test_refused_name_changes_change_nothing(people, caller, arguments, code, text):
    before = snapshot(people)
    done = maintain(people, "-m", caller, *arguments)
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before


# ---- -e and -c -----------------------------------------------------------------------------------

KEY = re.compile(r"kelBax -c user=(\S+) key=([A-Za-z0-9./]+)\r?\n")


def email_arguments(target, email, confirmation=None):
    return [f"user={target}", f"email={email}", f"confirm-email={confirmation or email}"]


def requested_key(message):
    [(_, key)] = {match for match in KEY.findall(body(message))}
    return key


@pytest.mark.parametrize("caller", [BRUNO, ANA])
def test_email_change_waits_for_the_key_mailed_to_the_new_address(people, mail, caller):
    users = data_file(people, "users")
    before = program_time()
    done = maintain(people, "-e", caller, *email_arguments("bruno.costa", "bruno.new@example.org"))
    after = program_time()
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "A confirmation key was sent to the new email address.\n")
    assert data_file(people, "users") == users

    [message] = mail.messages()
    assert message.rcpt_tos == ["bruno.new@example.org"]
    assert message.parsed["Subject"] == "Projeto"
    text = body(message)
    assert "account bruno.costa to this address" in text and "conta bruno.costa para este endereco" in text
    key = requested_key(message)
    assert len(key) >= 32
    # The web page's link is the mail's last line, its key in the fragment that no web server sees.
    assert re.fullmatch(rf"https?://\S+/CGIs/kelBaxConfirmEmail\.cgi\?user=bruno\.costa#key={re.escape(key)}",
                        text.rstrip().rsplit("\n", 1)[-1]), text

    [line] = change_lines(people)
    user_id, email, encoding, expiry = line.split(":")
    assert (user_id, email) == ("2", "bruno.new@example.org")
    assert encoding.startswith("$6$") and encodes(key, encoding) and key not in line
    assert before + 259200 <= int(expiry) <= after + 259200
    assert people.store != "files" or is_private(people, "email-changes.users")

    done = maintain(people, "-c", BRUNO, "user=bruno.costa", f"key={key}")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Email changed successfully.\n")
    assert users_by_nickname(people)["bruno.costa"][4] == "bruno.new@example.org"
    assert change_lines(people) == []
    _, notice = mail.messages()
    assert notice.rcpt_tos == ["bruno@example.org"]
    assert notice.parsed["Subject"] == "Projeto"
    assert "The email address of your account bruno.costa has been changed to bruno.new@example.org." in body(notice)
    assert "O email da sua conta bruno.costa foi alterado para bruno.new@example.org." in body(notice)


def test_email_change_in_portuguese(people, mail):
    done = people.feed("-e", *email_arguments("bruno.costa", "b@example.org"), "language=portuguese",
                       lines=list(BRUNO))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Uma chave de confirmacao foi enviada para o novo email.\n")
    key = requested_key(mail.messages()[0])
    done = people.feed("-c", "user=bruno.costa", f"key={key}", "language=portuguese", lines=list(BRUNO))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Email alterado com sucesso.\n")


def test_a_new_email_request_replaces_the_older_one(people, mail):
    assert maintain(people, "-e", BRUNO, *email_arguments("bruno.costa", "first@example.org")).status == 0
    assert maintain(people, "-e", CARLA, *email_arguments("carla.dias", "carla.new@example.org")).status == 0
    assert maintain(people, "-e", BRUNO, *email_arguments("bruno.costa", "second@example.org")).status == 0
    first, _, second = [requested_key(message) for message in mail.messages()]
    assert [line.split(":")[:2] for line in change_lines(people)] == [["2", "second@example.org"],
                                                                     ["3", "carla.new@example.org"]]
    done = maintain(people, "-c", BRUNO, "user=bruno.costa", f"key={first}")
    assert (done.status, done.stdout) == (38, LOGIN_PROMPTS + error_line(38, "Invalid key"))
    assert maintain(people, "-c", BRUNO, "user=bruno.costa", f"key={second}").status == 0
    assert users_by_nickname(people)["bruno.costa"][4] == "second@example.org"


@pytest.mark.parametrize("caller,arguments,code,text", [
    pytest.param(BRUNO, email_arguments("bruno.costa", "b@example.org", "c@example.org"), 23, "Emails don't match.",
                 marks=FILES_ONLY),
    (BRUNO, email_arguments("bruno.costa", "ana@example.org"), 50, "Email already exists"),
    (BRUNO, email_arguments("bruno.costa", "bruno@example.org"), 50, "Email already exists"),
    pytest.param(BRUNO, email_arguments("bruno.costa", "b@x@example.org"), 8, "Invalid email", marks=FILES_ONLY),
    pytest.param(CARLA, email_arguments("bruno.costa", "b@example.org"), 44, "Permission denied", marks=FILES_ONLY),
    (ROOT, email_arguments("nobody.here", "b@example.org"), 41, "User not found"),
])
def test_refused_email_requests_change_nothing(people, mail, caller, arguments, code, text):
    before = snapshot(people)
    done = maintain(people, "-e", caller, *arguments)
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before
    assert mail.messages() == []


GIVEN_KEY = "abcdefghijklmnopqrstuvwxyz012345/./"


def pending(kelbax, user_id, email, expiry=None, key=GIVEN_KEY):
    encoding = encode(key)
    expiry = int(time.time()) + 3600 if expiry is None else expiry
    return f"{user_id}:{email}:{encoding}:{expiry}\n"


@pytest.mark.parametrize("caller,key,changes,code,text", [
    (BRUNO, GIVEN_KEY, [], 71, "There is no pending email change"),
    (BRUNO, GIVEN_KEY, [(3, "carla.new@example.org")], 71, "There is no pending email change"),
    (BRUNO, GIVEN_KEY[:-1], [(2, "b@example.org")], 38, "Invalid key"),
    (BRUNO, GIVEN_KEY, [(2, "b@example.org", LOCKED_AT)], 72, "The key has expired"),
    # A wrong key learns nothing of the change, not even that it has expired.
    pytest.param(BRUNO, GIVEN_KEY[:-1], [(2, "b@example.org", LOCKED_AT)], 38, "Invalid key", marks=FILES_ONLY),
    (BRUNO, GIVEN_KEY, [(2, "ana@example.org")], 50, "Email already exists"),  # taken meanwhile
    # The owner alone.
    pytest.param(ROOT, GIVEN_KEY, [(2, "b@example.org")], 44, "Permission denied", marks=FILES_ONLY),
])
def test_refused_confirmations_change_nothing(people, mail, caller, key, changes, code, text):
    content = "".join(pending(people, *change) for change in changes)
    write_changes(people, content)
    before = snapshot(people)
    done = maintain(people, "-c", caller, "user=bruno.costa", f"key={key}")
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before
    assert mail.messages() == []


def test_expired_key_in_portuguese(people):
    write_changes(people, pending(people, 2, "b@example.org", expiry=1))
    done = people.feed("-c", "user=bruno.costa", f"key={GIVEN_KEY}", "language=portuguese", lines=list(BRUNO))
    assert (done.status, done.stdout) == (72, LOGIN_PROMPTS_PT + error_line(72, "A chave expirou"))


def test_email_request_when_the_relay_refuses_keeps_the_pending_change(people, refusing_relay):
    done = maintain(people, "-e", BRUNO, *email_arguments("bruno.costa", "b@example.org"))
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert [line.split(":")[:2] for line in change_lines(people)] == [["2", "b@example.org"]]


# ---- -g ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("caller,target,profile", [
    (ROOT, "bruno.costa", "5"), (ANA, "bruno.costa", "2"), (BRUNO, "davi.souza", "3"), (ROOT, "ana.silva", "7"),
])
def test_group_changes_the_profile(people, caller, target, profile):
    done = maintain(people, "-g", caller, f"user={target}", f"profile={profile}")
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "User profile changed successfully.\n")
    assert users_by_nickname(people)[target][2] == int(profile)


def test_group_in_portuguese(people):
    done = people.feed("-g", "user=davi.souza", "profile=6", "language=portuguese", lines=list(ROOT))
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS_PT + "Perfil de usuario alterado com sucesso.\n")


@pytest.mark.parametrize("caller,target,profile,code,text", [
    (ANA, "bruno.costa", "1", 25, "Invalid profile"),
    pytest.param(ROOT, "bruno.costa", "1", 25, "Invalid profile", marks=FILES_ONLY),
    pytest.param(ROOT, "bruno.costa", "4", 25, "Invalid profile", marks=FILES_ONLY),
    # More rights than the caller holds.
    pytest.param(ANA, "bruno.costa", "0", 25, "Invalid profile", marks=FILES_ONLY),
    pytest.param(BRUNO, "davi.souza", "2", 25, "Invalid profile", marks=FILES_ONLY),
    (ROOT, "root.admin", "2", 44, "Permission denied"),
    pytest.param(CARLA, "bruno.costa", "5", 44, "Permission denied", marks=FILES_ONLY),
    pytest.param(BRUNO, "bruno.costa", "5", 44, "Permission denied", marks=FILES_ONLY),
    (ROOT, "nobody.here", "5", 41, "User not found"),
])
def test_refused_profile_changes_change_nothing(people, caller, target, profile, code, text):
    before = snapshot(people)
    done = maintain(people, "-g", caller, f"user={target}", f"profile={profile}")
    assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, text))
    assert snapshot(people) == before


# ---- all eight -----------------------------------------------------------------------------------

EVERY_KEY = {
    "-U": [],
    "-l": ["user=bruno.costa"],
    "-u": ["user=bruno.costa"],
    "-r": ["user=bruno.costa"],
    "-m": name_arguments("bruno.costa", "Bruno Alves Costa Neto"),
    "-e": email_arguments("bruno.costa", "b@example.org"),
    "-c": ["user=bruno.costa", "key=abc"],
    "-g": ["user=bruno.costa", "profile=5"],
}


@pytest.mark.parametrize("command", sorted(EVERY_KEY))
def test_each_missing_key_is_counted_before_the_language(kelbax, command):
    for missing in range(len(EVERY_KEY[command])):
        arguments = EVERY_KEY[command][:missing] + EVERY_KEY[command][missing + 1:]
        done = kelbax.run(command, *arguments, "language=portuguese")
        assert (done.status, done.stdout) == (24, error_line(24, "Too few arguments"))


@pytest.mark.parametrize("command", sorted(EVERY_KEY))
def test_all_keys_reach_the_configuration_in_the_chosen_language(kelbax, command):
    done = kelbax.run(command, *EVERY_KEY[command], "language=portuguese")
    assert (done.status, done.stdout) == (29, error_line(29, "Nao foi possivel abrir arquiv"))


# One login serves them all: on the database, a command that only reads and one that changes.
@pytest.mark.parametrize("command", [command if command in ("-U", "-g") else pytest.param(command, marks=FILES_ONLY)
                                     for command in sorted(EVERY_KEY)])
def test_every_command_logs_the_caller_in_first(people, command):
    before = snapshot(people)
    done = people.feed(command, *EVERY_KEY[command], lines=["nobody.here", "Any.pass1"])
    assert (done.status, done.stdout) == (41, LOGIN_PROMPTS + error_line(41, "User not found"))
    done = people.feed(command, *EVERY_KEY[command], lines=["root.admin", "Wrong.pass1"])
    assert (done.status, done.stdout) == (42, LOGIN_PROMPTS + error_line(42, "Incorrect password"))
    assert snapshot(people) == before


def test_on_a_terminal_a_locked_owner_sees_the_lock_and_asks_without_echo(people):
    write_locks(people, f"2:{LOCKED_AT}:0")
    child = people.spawn("-p")
    child.expect_exact("Inform your nickname: ")
    child.sendline(BRUNO[0])
    child.expect_exact("Inform your password: ")
    child.sendline(BRUNO[1])
    done = people.finish(child)
    assert done.status == 67
    assert done.stdout.endswith("ERROR (#67): The account is locked.\r\n") and BRUNO[1] not in done.stdout

    child = people.spawn("-u", "user=bruno.costa", "language=portuguese")
    child.expect_exact("Informe seu apelido: ")
    child.sendline(BRUNO[0])
    child.expect_exact("Digite sua senha: ")
    child.sendline(BRUNO[1])
    done = people.finish(child)
    assert done.status == 0
    assert done.stdout.endswith("Pedido de desbloqueio registrado.\r\n") and BRUNO[1] not in done.stdout
    assert lock_lines(people)[0].split(":")[2] != "0"


NEWCOMER = ["username=Elisa Prado Gomes", "confirm-username=Elisa Prado Gomes", "email=elisa@example.org",
            "confirm-email=elisa@example.org"]


@pytest.mark.parametrize("arguments,lines", [
    (["-a", *NEWCOMER, "profile=3"], [*ROOT, "Elisa.pass1", "Elisa.pass1"]),
    (["-n", *NEWCOMER, "friend-email=ana@example.org"], ["Elisa.pass1", "Elisa.pass1"]),
])
def test_a_new_account_inherits_nothing_of_a_gone_one_under_its_id(people, mail, arguments, lines):
    # Id 5 belonged to an account that has gone since (a rejected invitation, a disapproved request).
    write_locks(people, f"2:{LOCKED_AT}:0", f"5:{LOCKED_AT}:{ASKED_AT}")
    write_changes(people, pending(people, 3, "carla.new@example.org") + pending(people, 5, "gone@example.org"))
    done = people.feed(*arguments, lines=lines)
    assert done.status == 0, done.stdout
    assert users_by_nickname(people)["elisa.gomes"][0] == 5
    assert lock_lines(people) == [f"2:{LOCKED_AT}:0"]
    assert [line.split(":")[:2] for line in change_lines(people)] == [["3", "carla.new@example.org"]]
    if arguments[0] == "-a":
        assert logs_in(people, ("elisa.gomes", "Elisa.pass1"))


def test_unlock_and_confirmation_when_the_relay_refuses_keep_what_they_stored(people, refusing_relay):
    write_locks(people, f"2:{LOCKED_AT}:0")
    write_changes(people, pending(people, 3, "carla.new@example.org"))
    done = maintain(people, "-u", ROOT, "user=bruno.costa")
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert lock_lines(people) == []
    done = maintain(people, "-c", CARLA, "user=carla.dias", f"key={GIVEN_KEY}")
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert users_by_nickname(people)["carla.dias"][4] == "carla.new@example.org"
    assert change_lines(people) == []
