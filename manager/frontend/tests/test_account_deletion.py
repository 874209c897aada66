"""-D deletes an account, with everything filed under it, through the real binary, with the mail
caught by the real SMTP server; on each store, the records read back from it."""

import pytest

from conftest import error_line
from smtp_catcher import SmtpCatcher
from registration_support import request_registration, users_by_nickname

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "
DELETED = "User deleted successfully.\n"

ROOT = ("root.admin", "Admin.pass1")
ANA = ("ana.silva", "Ana.pass1")
BRUNO = ("bruno.costa", "Bruno.pass1")
CARLA = ("carla.dias", "Carla.pass1")
DAVI = ("davi.souza", "Davi.pass1")
NEWCOMER_PASSWORD = "Newcomer.1"

# The files a deletion may change, and the position of the ids a line is filed under.
RECORD_FILES = {
    "invited.users": (0,),
    "requesting.users": (1, 2),  # expirationTime:friendId:userId:password
    "locked.users": (0,),
    "email-changes.users": (0,),
}


@pytest.fixture
def people(every_store):
    every_store.add_account(0, "root.admin", "Admin.pass1", 1, "Root Admin", "root@example.org")
    every_store.add_account(1, "ana.silva", "Ana.pass1", 2, "Ana Maria Silva", "ana@example.org")
    every_store.add_account(2, "bruno.costa", "Bruno.pass1", 3, "Bruno Alves Costa", "bruno@example.org")
    every_store.add_account(3, "carla.dias", "Carla.pass1", 3, "Carla Lima Dias", "carla@example.org")
    every_store.add_account(4, "davi.souza", "Davi.pass1", 5, "Davi Lima Souza", "davi@example.org")
    (every_store.data_directory / "requesting.users").write_bytes(b"")
    every_store.sync()
    return every_store


def run(kelbax, option, caller, *arguments):
    return kelbax.feed(option, *arguments, lines=[caller[0], caller[1]])


def delete(kelbax, caller, nickname, *extra):
    return run(kelbax, "-D", caller, f"user={nickname}", *extra)


def snapshot(kelbax):
    """The records of the store, in the data files' layout, the failed-login counts aside."""
    return {name: content for name, content in kelbax.stored_files().items() if name != "failed-logins.users"}


def lines_of(kelbax, name):
    content = kelbax.stored_file(name)
    return content.decode("ascii").splitlines() if content else []


def login_answer(kelbax, who):
    """What the login of who answers: None when it succeeds (-p then reaches its own prompts)."""
    done = kelbax.feed("-p", lines=[who[0], who[1], "x", "y"])
    if done.stdout == LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match"):
        return None
    return done.status


def body(message):
    return message.parsed.get_content().replace("\r\n", "\n")


def email_arguments(nickname, address):
    return [f"user={nickname}", f"email={address}", f"confirm-email={address}"]


def invite(kelbax, name, email):
    done = run(kelbax, "-i", ROOT, f"username={name}", f"confirm-username={name}", f"email={email}",
               f"confirm-email={email}", "profile=3")
    assert done.status == 0, done.stdout


# ---- who may delete whom -------------------------------------------------------------------------


@pytest.mark.parametrize("caller,target,code", [
    (ROOT, "ana.silva", 0),
    (ROOT, "davi.souza", 0),
    (ANA, "bruno.costa", 0),     # profile 2 over 3
    (BRUNO, "davi.souza", 0),    # profile 3 over 5
    (CARLA, "bruno.costa", 44),  # the same profile carries no rights
    (BRUNO, "ana.silva", 44),
    (DAVI, "bruno.costa", 44),
    (BRUNO, "bruno.costa", 44),  # nor over one's own account
    (ANA, "root.admin", 44),     # the administrator's account
    (ROOT, "root.admin", 44),    # not even by himself
    (ANA, "nobody.here", 41),
])
def test_who_may_delete_whom(people, mail, caller, target, code):
    before = snapshot(people)
    accounts = users_by_nickname(people)
    done = delete(people, caller, target)
    if code != 0:
        texts = {44: "Permission denied", 41: "User not found"}
        assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(code, texts[code]))
        assert snapshot(people) == before
        assert mail.messages() == []
        return
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + DELETED)
    remaining = users_by_nickname(people)
    assert target not in remaining
    assert remaining == {nickname: account for nickname, account in accounts.items() if nickname != target}
    [message] = mail.messages()
    assert message.rcpt_tos == [accounts[target][4]]


def test_success_message_in_portuguese(people, mail):
    done = delete(people, ROOT, "davi.souza", "language=portuguese")
    assert (done.status, done.stdout) == (0, "Informe seu apelido: Digite sua senha: Usuario excluido com sucesso.\n")


# ---- everything that hangs on the account ---------------------------------------------------------


@pytest.fixture
def world(people, mail):
    """Every kind of record a deletion must take along, made by kelBax itself, with records of the
    same kinds filed under other accounts, which must stay."""
    invite(people, "Eva Rocha Lopes", "eva@example.org")          # eva.lopes, an invitation
    invite(people, "Fabio Dias Moreira", "fabio@example.org")     # fabio.moreira, an invitation that stays
    request_registration(people, "Gabriel Souza Pinto", "gabriel@example.org", "carla@example.org")
    request_registration(people, "Helena Costa Ramos", "helena@example.org", "bruno@example.org")
    request_registration(people, "Igor Lima Santos", "igor@example.org", "bruno@example.org")
    request_registration(people, "Julia Alves Barros", "julia@example.org", "carla@example.org")
    for nickname in ("bruno.costa", "carla.dias"):
        assert run(people, "-l", ROOT, f"user={nickname}").status == 0
    assert run(people, "-e", ROOT, *email_arguments("bruno.costa", "bruno.new@example.org")).status == 0
    assert run(people, "-e", ROOT, *email_arguments("davi.souza", "davi.new@example.org")).status == 0
    # Every kind is there twice over, so that the deletion has something to keep of each.
    for name in RECORD_FILES:
        assert len(lines_of(people, name)) >= 2, name
    return people


@pytest.mark.parametrize("target,refused,taken", [
    ("eva.lopes", [], {"invited.users": 1}),
    ("gabriel.pinto", [], {"requesting.users": 1}),
    ("bruno.costa", ["helena.ramos", "igor.santos"],
     {"requesting.users": 2, "locked.users": 1, "email-changes.users": 1}),
])
def test_deletion_takes_everything_filed_under_the_account_in_one_commit(world, mail, target, refused, taken):
    accounts = users_by_nickname(world)
    users_before = world.stored_file("users")
    records_before = {name: lines_of(world, name) for name in RECORD_FILES}
    mailed_before = len(mail.messages())

    done = delete(world, ROOT, target)
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + DELETED)

    gone = {target, *refused}
    gone_ids = {str(accounts[nickname][0]) for nickname in gone}
    assert users_by_nickname(world) == {nickname: account for nickname, account in accounts.items()
                                        if nickname not in gone}
    # The users file was rewritten once, keeping its backup (the files' own rule).
    assert world.store != "files" or (world.data_directory / "users.backup").read_bytes() == users_before
    for name, positions in RECORD_FILES.items():
        kept = [line for line in records_before[name]
                if not any(line.split(":")[position] in gone_ids for position in positions)]
        assert lines_of(world, name) == kept, name
    # What the deletion had to take was really there.
    assert {name: len(records_before[name]) - len(lines_of(world, name)) for name in RECORD_FILES} == {
        name: taken.get(name, 0) for name in RECORD_FILES}

    messages = mail.messages()[mailed_before:]
    assert [message.rcpt_tos for message in messages] == [[accounts[nickname][4]] for nickname in [target, *refused]]
    deletion = body(messages[0])
    assert f"Hi,\nyour account {target} has been deleted: you can no longer log in." in deletion
    assert f"Ola,\nsua conta {target} foi excluida" in deletion
    assert f"Hallo,\nIhr Konto {target} wurde geloescht" in deletion
    for message in messages:
        assert message.parsed["Subject"] == "Projeto"
    for message in messages[1:]:
        # The mail of a disapproval, naming the deleted friend by full name.
        assert body(message).startswith("Hi.\nSorry, but user Bruno Alves Costa has not approved your request. ")
        assert "Entschuldigung, der Benutzer Bruno Alves Costa hat Ihre Anfrage nicht genehmigt." in body(message)


def test_the_deleted_account_and_its_refused_requesters_cannot_log_in(world, mail):
    assert login_answer(world, BRUNO) == 67  # locked
    assert delete(world, ROOT, "bruno.costa").status == 0
    assert login_answer(world, BRUNO) == 41
    # Had the request gone without its account, the requester would now log in as approved.
    assert login_answer(world, ("helena.ramos", NEWCOMER_PASSWORD)) == 41
    # A request that named another friend still waits for him.
    assert world.run("-q", "user=carla.dias").stdout.count("julia.barros") == 1


def test_a_request_naming_a_refused_requester_still_waits(world, mail):
    # A pending account may be named as friend; its own refusal does not approve the requests naming it.
    newcomer = request_registration(world, "Karina Melo Duarte", "karina@example.org", "helena@example.org")
    assert login_answer(world, (newcomer, NEWCOMER_PASSWORD)) == 53
    assert delete(world, ROOT, "bruno.costa").status == 0
    assert "helena.ramos" not in users_by_nickname(world)
    assert login_answer(world, (newcomer, NEWCOMER_PASSWORD)) == 53


def test_the_next_addition_takes_the_id_with_nothing_of_the_old_account(world, mail):
    accounts = users_by_nickname(world)
    assert delete(world, ROOT, "bruno.costa").status == 0
    password = "Newcomer.pass2"
    done = world.feed("-a", "username=Bruno Tavares Nunes", "confirm-username=Bruno Tavares Nunes",
                      "email=nunes@example.org", "confirm-email=nunes@example.org", "profile=3",
                      lines=[*ROOT, password, password])
    assert done.status == 0, done.stdout
    added = users_by_nickname(world)["bruno.nunes"]
    # The lowest free id, and no lock, e-mail change or request of the account that had it.
    assert added[0] == accounts["bruno.costa"][0]
    assert login_answer(world, ("bruno.nunes", password)) is None
    assert not any(line.split(":")[0] == str(added[0])
                   for name in ("locked.users", "email-changes.users", "invited.users")
                   for line in lines_of(world, name))
    pending = world.run("-q", "user=bruno.nunes")
    assert pending.stdout.endswith(" Total: 0.\n") and "helena" not in pending.stdout, pending.stdout


def test_a_refused_mail_leaves_the_deletion_made(people, refusing_relay):
    before = users_by_nickname(people)
    done = delete(people, ROOT, "bruno.costa")
    assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
    assert users_by_nickname(people) == {nickname: account for nickname, account in before.items()
                                         if nickname != "bruno.costa"}


def test_one_refused_mail_keeps_nobody_else_from_being_told(world, monkeypatch, tmp_path):
    (tmp_path / "partial").mkdir()
    with SmtpCatcher(directory=tmp_path / "partial", refuse={"helena@example.org"}) as relay:
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_PORT", str(relay.port))
        done = delete(world, ROOT, "bruno.costa")
        assert (done.status, done.stdout) == (36, LOGIN_PROMPTS + error_line(36, "Could not send email"))
        assert [message.rcpt_tos for message in relay.messages()] == [["bruno@example.org"], ["igor@example.org"]]
    assert not {"bruno.costa", "helena.ramos", "igor.santos"} & set(users_by_nickname(world))
