"""kelBax -a, -i, -t and -j: adding and inviting users on behalf of a logged-in caller, and accepting
or rejecting an invitation with the temporary password delivered by mail; on each store, the records
read back from it (a users file that cannot be read, or holds a bad line, on the files alone)."""

import re
import time

import pytest

from clock_support import program_time
from conftest import FILES_ONLY, error_line, fixed_clock
from crypt_support import crypt, encode
from smtp_catcher import SmtpCatcher

ANA = ("ana.silva", "AnaPass.1")  # profile 1
BIA = ("bia.costa", "BiaPass.2")  # profile 2
NEW_NAME = "Caio Lima Pereira"
NEW_EMAIL = "caio@example.org"
NEW_PASSWORD = "CaioNew.3"

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_USER_PROMPTS = "Inform the new user's password:Confirm the new user's password:"
ACCEPT_PROMPTS = "Inform your password: Inform the new password: Confirm the new password: "


def new_person(profile="3", name=NEW_NAME, confirmation=NEW_NAME, email=NEW_EMAIL, email_confirmation=NEW_EMAIL):
    return [f"username={name}", f"confirm-username={confirmation}", f"email={email}",
            f"confirm-email={email_confirmation}", f"profile={profile}"]


def data_files(kelbax):
    """Every record of the store in the data files' layout, to show that a refused command changed
    nothing (the failed-login counts aside: a refusal may add to them)."""
    return {name: content for name, content in kelbax.stored_files().items() if name != "failed-logins.users"}


def invitation_lines(kelbax):
    content = kelbax.stored_file("invited.users")
    return content.decode("ascii").splitlines() if content else []


def set_expiry(kelbax, seconds):
    [line] = invitation_lines(kelbax)
    user_id, encoded, _ = line.split(":")
    kelbax.write_data_file("invited.users", f"{user_id}:{encoded}:{seconds}\n")


def temporary_password(message):
    found = re.search(rb"Your temp password is (\S+) and it's valid for 72 hours\.", message.data)
    assert found, message.data
    return found.group(1).decode("ascii")


def converse(kelbax, child, answers):
    """Answers each prompt in turn; returns the whole terminal output and the run's status."""
    transcript = ""
    for prompt, answer in answers:
        child.expect_exact(prompt)
        transcript += child.before + child.after
        child.sendline(answer)
    result = kelbax.finish(child)
    return result.status, transcript + result.stdout


@pytest.fixture
def accounts(every_store):
    every_store.add_account(0, ANA[0], ANA[1], 1, "Ana Maria Silva", "ana@example.org")
    every_store.add_account(1, BIA[0], BIA[1], 2, "Bia Souza Costa", "bia@example.org")
    # A login leaves an empty requests file behind; it is there from the start, so that a file that
    # changes is a file the command changed.
    (every_store.data_directory / "requesting.users").write_text("", "ascii")
    every_store.sync()
    return every_store


@pytest.fixture
def invited(accounts, mail):
    """Caio invited by Ana; returns the temporary password taken from the delivered mail."""
    done = accounts.feed("-i", *new_person(), lines=ANA)
    assert done.status == 0, done.stdout
    messages = mail.messages()
    assert len(messages) == 1
    return temporary_password(messages[0])


# ---- -a ----------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "language,prompts,done",
    [
        ("english", ("Inform your nickname: ", "Inform your password: ", "Inform the new user's password:",
                     "Confirm the new user's password:"),
         "Account created successfully! The new user's nickname is: caio.pereira.\r\n"),
        ("portuguese", ("Informe seu apelido: ", "Digite sua senha: ", "Informe a senha do novo usuario:",
                        "Confirme a senha do novo usuario:"),
         "Conta criada com sucesso! O apelido do novo usuario e: caio.pereira.\r\n"),
    ],
)
def test_add_through_the_terminal(accounts, mail, language, prompts, done):
    child = accounts.spawn("-a", *new_person(), f"language={language}")
    status, transcript = converse(accounts, child, zip(prompts, [ANA[0], ANA[1], NEW_PASSWORD, NEW_PASSWORD]))
    assert status == 0, transcript
    assert transcript.endswith(done), transcript
    assert ANA[1] not in transcript and NEW_PASSWORD not in transcript
    user_id, nickname, encoded, profile, name, email = accounts.users_lines()[2].split(":")
    assert (user_id, nickname, profile, name, email) == ("2", "caio.pereira", "3", NEW_NAME, NEW_EMAIL)
    assert encoded.startswith("$6$") and crypt(NEW_PASSWORD, encoded) == encoded
    # An added account is usable at once: no invitation, no mail.
    assert invitation_lines(accounts) == [] and mail.messages() == []


def test_added_password_uses_the_configured_method(accounts):
    accounts.write_configuration(KEL_BAX_DEFAULT_ENCODING_ALGORITHM="kelBaxMd5")
    done = accounts.feed("-a", *new_person(), lines=[*ANA, NEW_PASSWORD, NEW_PASSWORD])
    assert done.status == 0, done.stdout
    encoded = accounts.users_lines()[2].split(":")[2]
    assert encoded.startswith("$1$") and crypt(NEW_PASSWORD, encoded) == encoded


@pytest.mark.parametrize("caller,profile", [(BIA, "2"), (BIA, "18446744073709551615"), (ANA, "2")])
def test_caller_may_create_his_own_profile_or_a_higher_one(accounts, caller, profile):
    done = accounts.feed("-a", *new_person(profile), lines=[*caller, NEW_PASSWORD, NEW_PASSWORD])
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + NEW_USER_PROMPTS
                                          + "Account created successfully! The new user's nickname is: caio.pereira.\n")
    assert accounts.users_lines()[2].split(":")[3] == profile


def test_profile_beyond_64_bits_saturates(accounts):
    done = accounts.feed("-a", *new_person("99999999999999999999"), lines=[*BIA, NEW_PASSWORD, NEW_PASSWORD])
    assert done.status == 0, done.stdout
    assert accounts.users_lines()[2].split(":")[3] == "18446744073709551615"


def test_second_candidate_nickname_when_the_first_is_taken(accounts):
    accounts.add_account(2, "caio.pereira", "Other.pass1", 3, "Caio Souza Pereira", "other@example.org")
    done = accounts.feed("-a", *new_person(), lines=[*ANA, NEW_PASSWORD, NEW_PASSWORD])
    assert done.stdout.endswith("Account created successfully! The new user's nickname is: caio.lima.\n")
    assert done.status == 0


def test_add_with_differing_new_passwords(accounts):
    before = data_files(accounts)
    done = accounts.feed("-a", *new_person(), lines=[*ANA, NEW_PASSWORD, NEW_PASSWORD + "x"])
    assert (done.status, done.stdout) == (14, LOGIN_PROMPTS + NEW_USER_PROMPTS
                                          + error_line(14, "Passwords don't match"))
    assert data_files(accounts) == before


# ---- -a and -i: refusals ------------------------------------------------------------------------

REFUSALS = [
    # (caller's answers, new person's arguments, output after the prompts, status); the judgements of
    # the typed values alone once, on the files
    (BIA, new_person("1"), LOGIN_PROMPTS + error_line(44, "Permission denied"), 44),
    ((ANA[0], "Wrong.pass9"), new_person(), LOGIN_PROMPTS + error_line(42, "Incorrect password"), 42),
    (("Ana.Silva", ANA[1]), new_person(), LOGIN_PROMPTS + error_line(41, "User not found"), 41),
    pytest.param(("ana silva", ANA[1]), new_person(), "Inform your nickname: " + error_line(27, "Invalid nickname"),
                 27, marks=FILES_ONLY),
    pytest.param((ANA[0], "abc"), new_person(), LOGIN_PROMPTS + error_line(11, "Invalid password"), 11,
                 marks=FILES_ONLY),
    pytest.param(ANA, new_person(confirmation="Caio Lima Pereyra"), LOGIN_PROMPTS + error_line(9, "Invalid name"), 9,
                 marks=FILES_ONLY),
    pytest.param(ANA, new_person(email_confirmation="caio@example.com"), LOGIN_PROMPTS + error_line(8, "Invalid email"),
                 8, marks=FILES_ONLY),
    (ANA, new_person(name="Caio Pereira", confirmation="Caio Pereira"),
     LOGIN_PROMPTS + error_line(40, "Cannot create nickname"), 40),
]


@pytest.mark.parametrize("command", ["-a", "-i"])
@pytest.mark.parametrize("answers,person,output,status", REFUSALS)
def test_refused_before_anything_is_stored(accounts, mail, command, answers, person, output, status):
    before = data_files(accounts)
    # The new-password answers are there to show that -a never gets as far as asking for them.
    done = accounts.feed(command, *person, lines=[*answers, NEW_PASSWORD, NEW_PASSWORD])
    assert (done.status, done.stdout) == (status, output)
    assert data_files(accounts) == before
    assert mail.messages() == []


def test_caller_awaiting_approval_cannot_log_in(accounts):
    line = accounts.add_account(2, "dora.nunes", "DoraPass.4", 4, "Dora Alves Nunes", "dora@example.org")
    encoded = line.split(":")[2]
    accounts.write_data_file("requesting.users", f"{int(time.time()) + 3600}:1:2:{encoded}\n")
    done = accounts.feed("-a", *new_person("5"), lines=["dora.nunes", "DoraPass.4"])
    assert (done.status, done.stdout) == (53, LOGIN_PROMPTS + error_line(53, "User still awaiting for approval"))


@pytest.mark.parametrize("command", ["-a", "-i"])
def test_missing_configuration_is_an_invalid_configuration_file(kelbax, command):
    # Reported before the caller is asked anything.
    done = kelbax.feed(command, *new_person(), lines=ANA)
    assert (done.status, done.stdout) == (20, error_line(20, "Invalid configuration file"))


# ---- -i and -t ----------------------------------------------------------------------------------

def test_invite_then_accept_with_the_password_from_the_mail(accounts, mail):
    started = program_time()
    done = accounts.feed("-i", *new_person(), lines=ANA)
    ended = program_time()
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS
                                          + "User invited successfully! The new user's nickname is: caio.pereira.\n")
    assert accounts.users_lines()[2] == f"2:caio.pereira::3:{NEW_NAME}:{NEW_EMAIL}"
    [invitation] = invitation_lines(accounts)
    user_id, encoded, expiry = invitation.split(":")
    assert user_id == "2" and encoded.startswith("$6$")
    assert started + 259200 <= int(expiry) <= ended + 259200

    [message] = mail.messages()
    assert message.rcpt_tos == [NEW_EMAIL]
    assert message.data.rstrip().endswith(b"CGIs/kelBaxAcceptInvite.cgi?user=caio.pereira")
    temporary = temporary_password(message)
    assert crypt(temporary, encoded) == encoded

    child = accounts.spawn("-t", "user=caio.pereira")
    status, transcript = converse(accounts, child, [("Inform your password: ", temporary),
                                                    ("Inform the new password: ", NEW_PASSWORD),
                                                    ("Confirm the new password: ", NEW_PASSWORD)])
    assert status == 0, transcript
    assert transcript.endswith("Invitation accepted!\r\n"), transcript
    assert temporary not in transcript and NEW_PASSWORD not in transcript
    stored = accounts.users_lines()[2].split(":")[2]
    assert stored.startswith("$6$") and crypt(NEW_PASSWORD, stored) == stored
    assert invitation_lines(accounts) == []
    welcome = mail.messages()[1]
    assert welcome.rcpt_tos == [NEW_EMAIL] and b"Hello, caio.pereira" in welcome.data

    # The new account logs in with its own password.
    done = accounts.feed("-i", *new_person("5", "Dora Alves Nunes", "Dora Alves Nunes", "dora@example.org",
                                           "dora@example.org"), lines=["caio.pereira", NEW_PASSWORD])
    assert done.status == 0, done.stdout


def test_invite_in_portuguese(accounts, mail):
    done = accounts.feed("-i", *new_person(), "language=portuguese", lines=ANA)
    assert (done.status, done.stdout) == (0, "Informe seu apelido: Digite sua senha: "
                                          "Usuario convidado com sucesso! O apelido do novo usuario e: caio.pereira.\n")


def relay_environment(relay):
    return {"KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1", "KEL_BAX_SMTP_RELAY_PORT": str(relay.port)}


SEND_AGAIN = {
    "english": ("Inform your nickname: Inform your password: " + error_line(36, "Could not send email")
                + "The invitation is kept but was not mailed; a user with rights over the account sends it again "
                  "with: kelBax -r user=caio.pereira\n"),
    "portuguese": ("Informe seu apelido: Digite sua senha: " + error_line(36, "Nao foi possivel enviar email")
                   + "O convite foi mantido mas nao foi enviado; um usuario com direitos sobre a conta o envia "
                     "novamente com: kelBax -r user=caio.pereira\n"),
}


@pytest.mark.parametrize("language", ["english", "portuguese"])
def test_invitation_whose_mail_is_refused_is_kept_and_can_be_sent_again(accounts, mail, language):
    with SmtpCatcher(refuse=True) as relay:
        done = accounts.feed("-i", *new_person(), f"language={language}", lines=ANA, env=relay_environment(relay))
    assert (done.status, done.stdout) == (36, SEND_AGAIN[language])
    assert accounts.users_lines()[2] == f"2:caio.pereira::3:{NEW_NAME}:{NEW_EMAIL}"
    assert len(invitation_lines(accounts)) == 1

    # The command the line names does it, and the mailed password is the one that counts.
    done = accounts.feed("-r", "user=caio.pereira", lines=ANA)
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + RENEWED)
    [message] = mail.messages()
    done = accept(accounts, temporary_password(message))
    assert (done.status, done.stdout) == (0, ACCEPT_PROMPTS + "Invitation accepted!\n")


def accept(kelbax, temporary, new=NEW_PASSWORD, confirmation=NEW_PASSWORD, user="caio.pereira", env=None):
    return kelbax.feed("-t", f"user={user}", lines=[temporary, new, confirmation], env=env)


@pytest.fixture
def invitation(accounts, invited):
    accounts.temporary = invited
    return accounts


# ---- -r on an invited account --------------------------------------------------------------------

RENEWED = "Invitation sent again. The new temporary password is valid for 72 hours.\n"


@pytest.mark.parametrize("caller", [ANA, BIA])  # more rights than the account; profile 2
def test_reset_of_an_invited_account_sends_its_invitation_again(invitation, mail, caller):
    users = invitation.stored_file("users")
    [old_line] = invitation_lines(invitation)
    started = program_time()
    done = invitation.feed("-r", "user=caio.pereira", lines=caller)
    ended = program_time()
    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + RENEWED)
    # Still awaiting acceptance: no password is given, the invitation is renewed in place.
    assert invitation.stored_file("users") == users
    [line] = invitation_lines(invitation)
    user_id, encoded, expiry = line.split(":")
    assert line != old_line and user_id == "2" and encoded.startswith("$6$")
    assert started + 259200 <= int(expiry) <= ended + 259200

    # The same mail as the invitation's own, with a new temporary password.
    first, again = mail.messages()
    assert again.rcpt_tos == [NEW_EMAIL] and again.parsed["Subject"] == first.parsed["Subject"]
    temporary = temporary_password(again)
    assert temporary != invitation.temporary and crypt(temporary, encoded) == encoded
    assert again.data.replace(temporary.encode(), b"") .rstrip().endswith(
        b"CGIs/kelBaxAcceptInvite.cgi?user=caio.pereira")
    assert first.parsed.get_content().replace(invitation.temporary, "") == again.parsed.get_content().replace(
        temporary, "")

    before = data_files(invitation)
    done = accept(invitation, invitation.temporary)
    assert (done.status, done.stdout) == (42, ACCEPT_PROMPTS + error_line(42, "Incorrect password"))
    assert data_files(invitation) == before
    done = accept(invitation, temporary)
    assert (done.status, done.stdout) == (0, ACCEPT_PROMPTS + "Invitation accepted!\n")
    assert invitation_lines(invitation) == []


OTHER_INVITATION = "3:$6$otherSalt$" + "x" * 86 + ":4102444800"


@pytest.mark.parametrize("password,invitations,renewed", [
    # Awaiting acceptance, with an older second invitation and another account's between them: the
    # first is renewed in place, the second goes, the other stays where it was.
    (None, ["2:{old}:4102444800", OTHER_INVITATION, "2:{old}:4102444801"], True),
    # No invitation to send: the account gets a password the plain way.
    (None, [OTHER_INVITATION], False),
    # An account that has a password awaits nothing, whatever is filed under its id.
    ("CaioOld.5", ["2:{old}:4102444800"], False),
])
def test_reset_renews_only_an_account_that_awaits_acceptance(accounts, mail, password, invitations, renewed):
    accounts.add_account(2, "caio.pereira", password, 3, NEW_NAME, NEW_EMAIL)
    old = "Temp.pass.1234ab"
    content = "".join(line.format(old=encode(old)) + "\n" for line in invitations)
    accounts.write_data_file("invited.users", content)
    done = accounts.feed("-r", "user=caio.pereira", lines=ANA)
    [message] = mail.messages()
    stored = accounts.users_lines()[2].split(":")[2]
    if renewed:
        assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + RENEWED)
        assert stored == ""
        first, other = invitation_lines(accounts)
        user_id, encoded, _ = first.split(":")
        assert (user_id, other) == ("2", OTHER_INVITATION)
        assert crypt(temporary_password(message), encoded) == encoded
    else:
        assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Password reset successfully. "
                                              "The temporary password was sent by email.\n")
        assert invitation_lines(accounts) == content.splitlines()
        temporary = re.search(rb"Your temporary password is:\r?\n(\S{16})\r?\n", message.data).group(1).decode("ascii")
        assert crypt(temporary, stored) == stored


def test_renewal_in_portuguese(invitation, mail):
    done = invitation.feed("-r", "user=caio.pereira", "language=portuguese", lines=ANA)
    assert (done.status, done.stdout) == (0, "Informe seu apelido: Digite sua senha: "
                                          "Convite enviado novamente. A nova senha temporaria vale por 72 horas.\n")


def test_renewal_takes_the_rights_of_a_reset(invitation, mail):
    invitation.add_account(3, "davi.souza", "DaviPass.4", 3, "Davi Lima Souza", "davi@example.org")
    before = data_files(invitation)
    done = invitation.feed("-r", "user=caio.pereira", lines=["davi.souza", "DaviPass.4"])
    assert (done.status, done.stdout) == (44, LOGIN_PROMPTS + error_line(44, "Permission denied"))
    assert data_files(invitation) == before
    assert len(mail.messages()) == 1


def test_renewal_whose_mail_is_refused_still_ends_the_old_temporary_password(invitation):
    [old_line] = invitation_lines(invitation)
    with SmtpCatcher(refuse=True) as relay:
        done = invitation.feed("-r", "user=caio.pereira", lines=ANA, env=relay_environment(relay))
    assert (done.status, done.stdout) == (36, SEND_AGAIN["english"])
    [line] = invitation_lines(invitation)
    assert line.split(":")[0] == "2" and line != old_line
    assert invitation.users_lines()[2] == f"2:caio.pereira::3:{NEW_NAME}:{NEW_EMAIL}"
    done = accept(invitation, invitation.temporary)
    assert (done.status, done.stdout) == (42, ACCEPT_PROMPTS + error_line(42, "Incorrect password"))


def test_accept_at_the_expiry_second(invitation):
    # The run's clock stands still at the invitation's last valid second.
    [line] = invitation_lines(invitation)
    expiry = int(line.split(":")[2])
    done = accept(invitation, invitation.temporary, env=fixed_clock(expiry))
    assert (done.status, done.stdout) == (0, ACCEPT_PROMPTS + "Invitation accepted!\n")


@pytest.mark.parametrize(
    "change,answers,user,output,status",
    [
        # After the expiry second.
        ("expired", (None, NEW_PASSWORD, NEW_PASSWORD), "caio.pereira",
         ACCEPT_PROMPTS + error_line(48, "The invitation expired"), 48),
        (None, ("Wrong.temp.pw9", NEW_PASSWORD, NEW_PASSWORD), "caio.pereira",
         ACCEPT_PROMPTS + error_line(42, "Incorrect password"), 42),
        (None, (None, NEW_PASSWORD, NEW_PASSWORD + "x"), "caio.pereira",
         ACCEPT_PROMPTS + error_line(14, "Passwords don't match"), 14),
        (None, (None, "abc", "abc"), "caio.pereira", ACCEPT_PROMPTS + error_line(11, "Invalid password"), 11),
        (None, (None, "x" * 33, "x" * 33), "caio.pereira", ACCEPT_PROMPTS + error_line(11, "Invalid password"), 11),
        (None, (None, NEW_PASSWORD, NEW_PASSWORD), "nobody",
         "Inform your password: " + error_line(47, "Invitation not found"), 47),
        # An account without an invitation.
        (None, (None, NEW_PASSWORD, NEW_PASSWORD), "bia.costa",
         ACCEPT_PROMPTS + error_line(47, "Invitation not found"), 47),
        # The temporary password is checked before the users file is even read.
        ("corrupt", ("abcde", NEW_PASSWORD, NEW_PASSWORD), "caio.pereira",
         "Inform your password: " + error_line(11, "Invalid password"), 11),
        (None, ("A" * 33, NEW_PASSWORD, NEW_PASSWORD), "caio.pereira",
         "Inform your password: " + error_line(11, "Invalid password"), 11),
    ],
)
def test_refused_acceptance_changes_nothing(invitation, mail, change, answers, user, output, status):
    if change == "expired":
        set_expiry(invitation, program_time() - 1)
    if change == "corrupt":
        if invitation.store != "files":
            pytest.skip("a bad line is the users file's own")
        users = invitation.data_directory / "users"
        users.write_text(users.read_text("ascii") + "\nnot a users line", "ascii")
    before = data_files(invitation)
    temporary, new, confirmation = answers
    done = accept(invitation, temporary or invitation.temporary, new, confirmation, user)
    assert (done.status, done.stdout) == (status, output)
    assert data_files(invitation) == before
    assert len(mail.messages()) == 1  # the invitation only


def test_accept_in_portuguese(invitation):
    done = invitation.feed("-t", "user=caio.pereira", "language=portuguese",
                           lines=[invitation.temporary, NEW_PASSWORD, NEW_PASSWORD])
    assert (done.status, done.stdout) == (0, "Digite sua senha: Informe a nova senha: Confirme a nova senha: "
                                             "Convite aceito!\n")
    # The account is there, its invitation gone: the operation finds none once all three are typed.
    done = invitation.feed("-t", "user=caio.pereira", "language=portuguese",
                           lines=[invitation.temporary, NEW_PASSWORD, NEW_PASSWORD])
    assert (done.status, done.stdout) == (47, "Digite sua senha: Informe a nova senha: Confirme a nova senha: "
                                              + error_line(47, "Convite nao encontrado"))


@pytest.mark.parametrize("command", ["-t", "-j"])
def test_users_file_that_cannot_be_read_stops_after_the_temporary_password(configured, command):
    # No users file: the temporary password has been asked for, the new ones are not.
    done = configured.feed(command, "user=caio.pereira", lines=["Temp.pass.1234ab", NEW_PASSWORD, NEW_PASSWORD])
    assert (done.status, done.stdout) == (29, "Inform your password: " + error_line(29, "Could not open file"))


def test_accept_with_a_missing_configuration_is_reported_plainly(kelbax):
    done = kelbax.run("-t", "user=caio.pereira")
    assert (done.status, done.stdout) == (29, error_line(29, "Could not open file"))


# ---- -j -----------------------------------------------------------------------------------------

def test_reject_in_portuguese(invitation, mail):
    child = invitation.spawn("-j", "user=caio.pereira", "language=portuguese")
    status, transcript = converse(invitation, child, [("Digite sua senha: ", invitation.temporary)])
    assert status == 0, transcript
    assert transcript.endswith("Convite rejeitado com exito.\r\n"), transcript
    assert invitation.temporary not in transcript
    assert [line.split(":")[1] for line in invitation.users_lines() if line] == [ANA[0], BIA[0]]
    assert invitation_lines(invitation) == []
    farewell = mail.messages()[1]
    assert farewell.rcpt_tos == [NEW_EMAIL] and b"Hello, caio.pereira" in farewell.data


def test_expired_invitation_can_still_be_rejected(invitation):
    set_expiry(invitation, program_time() - 1)
    done = invitation.feed("-j", "user=caio.pereira", lines=[invitation.temporary])
    assert (done.status, done.stdout) == (0, "Inform your password: Invitation rejected successfully.\n")
    assert invitation_lines(invitation) == []


@pytest.mark.parametrize(
    "arguments,typed,output,status",
    [
        ([], None, error_line(47, "Invitation not found"), 47),
        (["user=caio.pereira"], "Wrong.temp.pw9", error_line(42, "Incorrect password"), 42),
        (["user=caio.pereira"], "B" * 40, error_line(42, "Incorrect password"), 42),
        (["user=bia.costa"], None, error_line(47, "Invitation not found"), 47),
    ],
)
def test_refused_rejection_changes_nothing(invitation, mail, arguments, typed, output, status):
    before = data_files(invitation)
    done = invitation.feed("-j", *arguments, lines=[typed or invitation.temporary])
    assert (done.status, done.stdout) == (status, "Inform your password: " + output)
    assert data_files(invitation) == before
    assert len(mail.messages()) == 1


def test_reject_without_user_matches_no_account_not_even_one_without_a_nickname(accounts, mail):
    accounts.add_account(2, "", None, 3, "Nameless Account Holder", "nameless@example.org")
    temporary = "Temp.pass.1234ab"
    encoded = encode(temporary)
    accounts.write_data_file("invited.users", f"2:{encoded}:{int(time.time()) + 3600}\n")
    before = data_files(accounts)
    done = accounts.feed("-j", lines=[temporary])
    assert (done.status, done.stdout) == (47, "Inform your password: " + error_line(47, "Invitation not found"))
    assert data_files(accounts) == before
    assert mail.messages() == []


def test_reject_with_a_missing_configuration_names_the_file(kelbax):
    done = kelbax.run("-j", "user=caio.pereira", "configuration=site.cfg")
    assert (done.status, done.stdout) == (29, " > While reading site.cfg...\n" + error_line(29, "Could not open file"))
