"""An installed kelBax as a host runs it: built and installed into a scratch prefix, handed over by
kelBax-setup to a throwaway system account, configured by the administrator (root here), and then
used by an ordinary user (nobody) through the set-user-id program. Needs root; removes the account
and everything it made."""

import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

import pytest

from host_support import (ANA, ANA_ARGUMENTS, BRUNO, BRUNO_ARGUMENTS, NOBODY, deployed_host, owner_and_mode, run,
                          skip_unless_root)

skip_unless_root()

sys.path.insert(0, os.environ["KELBAX_TEST_PYLIB"])
from smtp_catcher import SmtpCatcher  # noqa: E402
from audit_support import AUTHPRIV, AuditLog, can_catch_records  # noqa: E402

DORA_ARGUMENTS = ("username=Dora Lima Vieira", "confirm-username=Dora Lima Vieira",
                  "email=dora@example.org", "confirm-email=dora@example.org", "profile=3")
CARLA_ARGUMENTS = ("username=Carla Dias Souza", "confirm-username=Carla Dias Souza",
                   "email=carla@example.org", "confirm-email=carla@example.org",
                   "friend-email=ana@example.org")


@pytest.fixture(scope="module")
def relay():
    with SmtpCatcher() as catcher:
        yield catcher


@pytest.fixture(scope="module")
def host(relay):
    with deployed_host(relay.port) as instance:
        yield instance


def test_setup_hands_the_directories_to_the_account_and_keeps_the_programs_roots(host):
    # Set-user-id to root, owned by root: the account a run acts as cannot change the programs.
    for program in (host.program, host.page, host.sign_in_page, host.register_page, host.friend_requests_page,
                    host.admin_account_page, host.admin_users_page, *host.account_pages):
        assert owner_and_mode(program) == ("root", 0o4755)
        assert program.stat().st_gid == 0
    assert owner_and_mode(host.root) == (host.account, 0o700)
    assert owner_and_mode(host.configuration.parent) == (host.account, 0o700)
    # A second run changes nothing that is right already.
    run(host.prefix / "sbin/kelBax-setup")
    assert owner_and_mode(host.program) == ("root", 0o4755)


def test_the_account_cannot_change_the_installed_programs(host):
    uid, gid = host.account_ids()
    for program in (host.program, host.page, host.sign_in_page, host.register_page, host.friend_requests_page,
                    host.admin_account_page, host.admin_users_page, *host.account_pages):
        done = subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--",
                               # Opened for appending, nothing written: the program stays whole either way.
                               "sh", "-c", ': >> "$1"', "sh", str(program)],
                              capture_output=True, text=True, timeout=60)
        assert done.returncode != 0 and "Permission denied" in done.stderr, (program, done)
        assert owner_and_mode(program) == ("root", 0o4755)


def test_administrator_configures_the_system_file(host):
    done = host.kelbax_as_root("-C", *ANA_ARGUMENTS, lines=[ANA[1], ANA[1]])
    assert (done.returncode, done.stdout.splitlines()[-1:]) == (
        0, ["Inform the new user's password:Confirm the new user's password:"
            "Account created successfully! Your nickname is: ana.silva."])
    assert owner_and_mode(host.configuration) == (host.account, 0o600)
    assert owner_and_mode(host.data / "users") == (host.account, 0o600)
    done = host.kelbax_as_root("-a", *BRUNO_ARGUMENTS, lines=[*ANA, BRUNO[1], BRUNO[1]])
    assert done.returncode == 0, done.stdout


def test_every_user_lists_and_searches(host):
    listed = host.kelbax("-s")
    assert listed.returncode == 0, listed.stdout
    assert "ana.silva" in listed.stdout and "bruno.costa" in listed.stdout
    found = host.kelbax("-S", "username=Bruno Alves Costa")
    assert found.returncode == 0, found.stdout
    assert "bruno.costa" in found.stdout and "ana.silva" not in found.stdout


def test_the_user_cannot_read_the_data_files_directly(host):
    for path in (host.data / "users", host.configuration):
        done = host.as_nobody("cat", path)
        assert done.returncode != 0 and "Permission denied" in done.stderr


def test_a_users_file_in_the_working_directory_is_not_read(host):
    (host.home / "kel-bax.cfg").write_text("NOT_A_KEY=1\n")
    done = host.kelbax("-s")
    assert done.returncode == 0 and "ana.silva" in done.stdout, done.stdout


def test_the_user_changes_his_own_password(host):
    new = "outraSenha22"
    done = host.kelbax("-p", lines=[*BRUNO, new, new])
    assert done.returncode == 0, done.stdout
    # The old password no longer logs him in; the new one does.
    assert host.kelbax("-p", lines=[*BRUNO, new, new]).returncode == 42
    done = host.kelbax("-p", lines=[BRUNO[0], new, BRUNO[1], BRUNO[1]])
    assert done.returncode == 0, done.stdout


def test_the_import_reads_its_file_with_the_callers_rights_alone(host):
    from crypt_support import encode
    pw = pwd.getpwnam(host.account)
    line = f"elisa.prado:{encode('Elisa.pass1', '$5$')}:Elisa Prado Gomes:elisa@example.org\n"
    # In a directory both may pass, so that only the file's own mode decides.
    place = Path(tempfile.mkdtemp(prefix="kelBax-import-", dir="/tmp"))
    try:
        place.chmod(0o755)
        # The account could read this one, its caller could not: the run must not lend him its rights.
        hidden = place / "hidden.htpasswd"
        hidden.write_text(line)
        os.chown(hidden, pw.pw_uid, pw.pw_gid)
        hidden.chmod(0o600)
        own = place / "own.htpasswd"
        own.write_text(line)
        os.chown(own, NOBODY.pw_uid, NOBODY.pw_gid)
        own.chmod(0o600)

        done = host.kelbax("-I", f"file={hidden}", lines=ANA)
        assert (done.returncode, done.stdout.splitlines()[-1:]) == (
            29, ["Inform your nickname: Inform your password: ERROR (#29): Could not open file."])
        assert "elisa.prado" not in host.kelbax("-s").stdout
        done = host.kelbax("-I", f"file={own}", lines=ANA)
        assert done.returncode == 0, done.stdout
        assert host.kelbax("-p", lines=["elisa.prado", "Elisa.pass1", "x", "y"]).returncode == 14
    finally:
        shutil.rmtree(place, ignore_errors=True)


def test_a_request_is_filed_and_its_mail_ignores_the_overrides(host, relay):
    with SmtpCatcher() as chosen:
        environment = {"PATH": "/usr/bin:/bin", "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1",
                       "KEL_BAX_SMTP_RELAY_PORT": str(chosen.port), "KEL_BAX_SMTP_TIMEOUT": "1"}
        done = host.kelbax("-n", *CARLA_ARGUMENTS, lines=["senhaDaCarla1", "senhaDaCarla1"], env=environment)
        assert done.returncode == 0, done.stdout
        assert chosen.messages() == []
    assert [m.rcpt_tos for m in relay.messages()] == [["ana@example.org"]]
    pending = host.kelbax("-Q")
    assert pending.returncode == 0 and "carla.souza" in pending.stdout, pending.stdout


def test_the_privileged_process_is_not_dumpable(host):
    child = subprocess.Popen(
        ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
         str(host.program), "-p"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=host.home, env={"PATH": "/usr/bin:/bin"},
        start_new_session=True)
    try:
        # Waiting at its first prompt.
        assert child.stdout.read(len("Inform your nickname: ")) == b"Inform your nickname: "
        proc = Path(f"/proc/{child.pid}")
        status = dict(line.split(":", 1) for line in (proc / "status").read_text().splitlines())
        # Every id is the account's, and no group of the caller's is left.
        account, group = host.account_ids()
        assert status["Uid"].split() == [str(account)] * 4
        assert status["Gid"].split() == [str(group)] * 4
        assert status["Groups"].split() == []
        assert status["Umask"].strip() == "0077"
        limits = [line.split() for line in (proc / "limits").read_text().splitlines()]
        assert [l[4:6] for l in limits if l[:3] == ["Max", "core", "file"]] == [["0", "0"]]
        # Not dumpable: the files of its /proc entry belong to root, and its caller cannot look inside.
        assert (proc / "environ").stat().st_uid == 0
        peek = host.as_nobody("cat", proc / "environ")
        assert peek.returncode != 0 and "Permission denied" in peek.stderr
    finally:
        child.stdin.close()
        child.wait(timeout=30)
        child.stdout.close()


def test_a_named_configuration_runs_without_privileges(host):
    mine = host.home / "mine.cfg"
    done = host.kelbax("-C", *ANA_ARGUMENTS, f"configuration={mine}")
    # Written by the caller himself, who is not the administrator.
    assert (done.returncode, done.stdout) == (44, "Permission denied.\n")
    assert owner_and_mode(mine)[0] == "nobody"


def test_a_named_configuration_cannot_touch_the_real_data(host):
    pointing = host.home / "pointing.cfg"
    pointing.write_text(f"KEL_BAX_DATA_DIRECTORY={host.data}/\n")
    pointing.chmod(0o644)
    before = {p.name: p.read_bytes() for p in host.data.iterdir() if p.is_file()}
    listed = host.kelbax("-s", f"configuration={pointing}")
    assert (listed.returncode, listed.stdout) == (29, "ERROR (#29): Could not open file.\n")
    filed = host.kelbax("-n", *CARLA_ARGUMENTS[:4], "friend-email=bruno@example.org",
                        f"configuration={pointing}", lines=["senhaDaCarla1", "senhaDaCarla1"])
    assert filed.returncode != 0, filed.stdout
    assert {p.name: p.read_bytes() for p in host.data.iterdir() if p.is_file()} == before


def test_data_files_others_can_write_are_refused(host):
    users = host.data / "users"
    users.chmod(0o620)
    try:
        done = host.kelbax("-s")
        assert (done.returncode, done.stdout) == (
            66, f" > While checking {users}...\n"
                "ERROR (#66): The data directory or a data file is not private to its owner.\n")
    finally:
        users.chmod(0o600)
    assert host.kelbax("-s").returncode == 0


def test_the_web_servers_user_accepts_an_invitation_through_the_page(host, relay, tmp_path):
    done = host.kelbax_as_root("-i", *DORA_ARGUMENTS, lines=[*ANA])
    assert done.returncode == 0, done.stdout
    body = relay.messages()[-1].parsed.get_body().get_content()
    temporary = body.split("Your temp password is ", 1)[1].split()[0]
    assert body.rstrip().endswith("CGIs/kelBaxAcceptInvite.cgi?user=dora.vieira")
    # Neither is taken by a set-user-id run: the installed configuration and the built-in relay are.
    decoy = tmp_path / "decoy.cfg"
    decoy.write_text("KEL_BAX_DATA_DIRECTORY=/nonexistent/\n")
    form = f"user=dora.vieira&temporary-password={temporary}&new-password=senhaDaDora1" \
           "&new-password-confirmation=senhaDaDora1&action=accept"
    environment = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "POST",
                   "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form)),
                   "KEL_BAX_CONFIGURATION": str(decoy), "KEL_BAX_SMTP_RELAY_PORT": "1"}
    answered = subprocess.run(
        ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
         str(host.page)], input=form, capture_output=True, text=True, timeout=60, cwd=host.home,
        env=environment)
    assert answered.returncode == 0, answered.stderr
    assert answered.stdout.startswith("Content-type: text/html; charset=utf-8\nStatus: 200 OK\n"), answered.stdout
    assert "Invitation accepted!" in answered.stdout and temporary not in answered.stdout
    assert [m.rcpt_tos for m in relay.messages()[-1:]] == [["dora@example.org"]]
    changed = host.kelbax("-p", lines=["dora.vieira", "senhaDaDora1", "senhaDaDora2", "senhaDaDora2"])
    assert changed.returncode == 0, changed.stdout


def test_the_web_servers_user_signs_in_through_the_installed_page(host):
    # Dora has her own password since the invitation page's test.
    form = "action=sign-in&nickname=dora.vieira&password=senhaDaDora2"
    environment = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "POST",
                   "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form)),
                   "REMOTE_ADDR": "127.0.0.1"}
    answered = subprocess.run(
        ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
         str(host.sign_in_page)], input=form, capture_output=True, text=True, timeout=60, cwd=host.home,
        env=environment)
    assert answered.returncode == 0, answered.stderr
    header, _, page = answered.stdout.partition("\n\n")
    assert "Status: 200 OK" in header.splitlines(), answered.stdout
    assert any(line.startswith("Set-Cookie: kelBaxSession_dora.vieira=") for line in header.splitlines()), header
    assert '<strong id="nickname">dora.vieira</strong>' in page and "senhaDaDora2" not in answered.stdout
    # The session is the account's, where the web server's user cannot read it.
    sessions = [path for path in host.root.rglob("kelBaxSession_dora.vieira")]
    assert len(sessions) == 1, sessions
    assert owner_and_mode(sessions[0]) == (host.account, 0o600)


def as_web_server(host, page, form=None, cookie=None, address="127.0.0.1"):
    """What the installed page answers the web server's user: (header lines, page)."""
    environment = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "POST" if form else "GET",
                   "REMOTE_ADDR": address, "KEL_BAX_SMTP_RELAY_PORT": "1"}
    if form:
        environment.update({"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form))})
    if cookie:
        environment["HTTP_COOKIE"] = cookie
    answered = subprocess.run(
        ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--", str(page)],
        input=form or "", capture_output=True, text=True, timeout=60, cwd=host.home, env=environment)
    assert answered.returncode == 0, answered.stderr
    header, _, body = answered.stdout.partition("\n\n")
    return header.splitlines(), body


def test_the_web_servers_user_asks_for_an_account_and_the_friend_approves_it_through_the_pages(host, relay):
    mails = len(relay.messages())
    form = ("action=register&name=Elisa+Maria+Fonseca&name-confirmation=Elisa+Maria+Fonseca"
            "&email=elisa@example.org&email-confirmation=elisa@example.org&friend-email=ana@example.org"
            "&password=senhaDaElisa1&password-confirmation=senhaDaElisa1")
    header, page = as_web_server(host, host.register_page, form, address="127.0.0.41")
    assert "Status: 200 OK" in header and '<strong id="nickname">elisa.fonseca</strong>' in page, page
    # The built-in relay, whatever the environment says.
    assert [m.rcpt_tos for m in relay.messages()[mails:]] == [["ana@example.org"]]

    header, page = as_web_server(host, host.sign_in_page, f"action=sign-in&nickname={ANA[0]}&password={ANA[1]}",
                                 address="127.0.0.42")
    [cookie] = [line.split(": ", 1)[1].split(";", 1)[0] for line in header if line.startswith("Set-Cookie: ")]
    header, page = as_web_server(host, host.friend_requests_page, cookie=cookie, address="127.0.0.42")
    assert "Status: 200 OK" in header and 'id="approve-elisa.fonseca"' in page, page
    token = re.search(r'name="token" value="([^"]+)"', page).group(1)
    header, page = as_web_server(host, host.friend_requests_page,
                                 f"action=approve&requester=elisa.fonseca&token={urllib.parse.quote(token)}",
                                 cookie=cookie, address="127.0.0.42")
    assert "Status: 200 OK" in header and "You approved the request of elisa.fonseca" in page, page
    assert [m.rcpt_tos for m in relay.messages()[mails + 1:]] == [["elisa@example.org"]]
    header, page = as_web_server(host, host.sign_in_page, "action=sign-in&nickname=elisa.fonseca&password=senhaDaElisa1",
                                 address="127.0.0.41")
    assert "Status: 200 OK" in header and '<strong id="nickname">elisa.fonseca</strong>' in page, page


def test_the_web_servers_user_locks_an_account_through_the_installed_administration_page(host, relay):
    header, page = as_web_server(host, host.sign_in_page, f"action=sign-in&nickname={ANA[0]}&password={ANA[1]}",
                                 address="127.0.0.9")
    assert "Status: 200 OK" in header, page
    [cookie] = [line.split(": ", 1)[1].split(";", 1)[0] for line in header if line.startswith("Set-Cookie: ")]
    token = page.split('name="token" value="', 1)[1].split('"', 1)[0]
    # Without the token nothing changes; with it the lock is asked to be confirmed, then made.
    header, page = as_web_server(host, host.admin_account_page, "action=lock&user=dora.vieira&confirmed=yes",
                                 cookie=cookie, address="127.0.0.9")
    assert "Status: 400 Bad Request" in header and "(error #64)" in page
    locked = host.data / "locked.users"
    assert not locked.exists() or locked.read_bytes() == b""
    header, page = as_web_server(host, host.admin_account_page,
                                 f"action=lock&user=dora.vieira&confirmed=yes&token={token}", cookie=cookie,
                                 address="127.0.0.9")
    assert "Status: 200 OK" in header, page
    assert "Account locked successfully." in page and token not in page.replace(f'value="{token}"', "")
    assert owner_and_mode(locked) == (host.account, 0o600)
    assert relay.messages()[-1].rcpt_tos == ["dora@example.org"]
    header, page = as_web_server(host, host.admin_account_page, f"action=unlock&user=dora.vieira&token={token}",
                                 cookie=cookie, address="127.0.0.9")
    assert "Status: 200 OK" in header, page
    assert locked.read_bytes() == b""
def test_the_web_servers_user_resets_a_forgotten_password_through_the_installed_pages(host, relay):
    forgot = host.prefix / "lib/cgi-bin/kelBaxForgotPassword.cgi"
    reset = host.prefix / "lib/cgi-bin/kelBaxResetPassword.cgi"
    for page in (forgot, reset):
        assert owner_and_mode(page) == ("root", 0o4755)

    def answer(page, form, query=""):
        environment = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "POST",
                       "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form)),
                       "QUERY_STRING": query, "REMOTE_ADDR": "127.0.0.2"}
        done = subprocess.run(
            ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
             str(page)], input=form, capture_output=True, text=True, timeout=60, cwd=host.home, env=environment)
        assert done.returncode == 0, done.stderr
        return done.stdout

    before = len(relay.messages())
    page = answer(forgot, "email=dora%40example.org")
    assert "Status: 200 OK" in page and "a link to choose a new password is on its way" in page, page
    # The page answers first; its mail follows from a process of its own.
    [mail] = relay.wait_for_messages(lambda messages: len(messages) > before)[before:]
    assert mail.rcpt_tos == ["dora@example.org"]
    key = mail.parsed.get_body().get_content().rsplit("kelBaxResetPassword.cgi?key=", 1)[1].split()[0]
    # The links are the account's, where the web server's user cannot read them.
    assert owner_and_mode(host.data / "password-resets.users") == (host.account, 0o600)

    page = answer(reset, "new-password=senhaDaDora3&new-password-confirmation=senhaDaDora3", f"key={key}")
    assert "Status: 200 OK" in page and "Your password has been changed" in page, page
    assert key not in page and "senhaDaDora3" not in page
    changed = host.kelbax("-p", lines=["dora.vieira", "senhaDaDora3", "senhaDaDora2", "senhaDaDora2"])
    assert changed.returncode == 0, changed.stdout


def test_the_web_servers_user_changes_a_name_through_the_installed_account_page(host):
    def page(program, method, cookie, form=""):
        environment = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": method,
                       "REMOTE_ADDR": "127.0.0.1", "HTTP_COOKIE": cookie}
        if method == "POST":
            environment.update(CONTENT_TYPE="application/x-www-form-urlencoded", CONTENT_LENGTH=str(len(form)))
        answered = subprocess.run(
            ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--", str(program)],
            input=form, capture_output=True, text=True, timeout=60, cwd=host.home, env=environment)
        assert answered.returncode == 0, answered.stderr
        return answered.stdout.partition("\n\n")

    form = "action=sign-in&nickname=dora.vieira&password=senhaDaDora2"
    header, _, _ = page(host.sign_in_page, "POST", "", form)
    [cookie] = [line.split(" ", 1)[1].split(";", 1)[0] for line in header.splitlines()
                if line.startswith("Set-Cookie: kelBaxSession_dora.vieira=")]
    header, _, shown = page(host.account_pages[0], "GET", cookie)
    assert "Status: 200 OK" in header.splitlines() and '<dd id="account-name">Dora Lima Vieira</dd>' in shown, shown
    token = shown.split('name="token" value="', 1)[1].split('"', 1)[0]
    form = f"action=change-name&token={token}&name=Dora+Maria+Vieira&name-confirmation=Dora+Maria+Vieira"
    header, _, shown = page(host.account_pages[0], "POST", cookie, form)
    assert "Status: 200 OK" in header.splitlines() and "Your name has been changed." in shown, shown
    [line] = [line for line in host.kelbax("-s").stdout.splitlines() if "dora.vieira" in line]
    assert "Dora Maria Vieira" in line, line
    # Through the account's own rights: the users file stays the account's.
    assert owner_and_mode(host.data / "users") == (host.account, 0o600)


def test_the_installed_session_check_tells_the_web_servers_user_who_is_signed_in_and_cannot_be_misled(host):
    assert owner_and_mode(host.session_check) == ("root", 0o4755)
    form = "action=sign-in&nickname=dora.vieira&password=senhaDaDora2"
    signed_in = host.as_nobody(host.sign_in_page, lines=[form], env={
        "PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "POST",
        "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form)),
        "REMOTE_ADDR": "127.0.0.1"})
    [cookie] = [line.split(": ", 1)[1].split(";", 1)[0] for line in signed_in.stdout.splitlines()
                if line.startswith("Set-Cookie: kelBaxSession_dora.vieira=")]

    def check(cookie_header, address="127.0.0.1", program=None, **more):
        done = host.as_nobody(program or host.session_check, env={
            "PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "REQUEST_METHOD": "GET",
            "REMOTE_ADDR": address, "HTTP_COOKIE": cookie_header, **more})
        assert (done.returncode, done.stderr) == (0, ""), done
        return done.stdout.splitlines()

    assert check(cookie)[:5] == ["Status: 200 OK", "Cache-Control: no-store", "Content-Type: text/plain",
                                 "X-Remote-User: dora.vieira", "X-Remote-Profile: 3"]

    # The web server's user builds a page of its own against the installed library.
    prefix = host.prefix
    environment = {**os.environ, "PKG_CONFIG_PATH": f"{prefix}/lib/pkgconfig"}
    flags = run("pkg-config", "--cflags", "--libs", "kelBaxSession", env=environment).stdout.split()
    members = host.home / "members.cgi"
    run(os.environ["KELBAX_C_COMPILER"], Path(__file__).parent / "consumer/members.c", "-o", members, *flags)
    os.chown(members, NOBODY.pw_uid, NOBODY.pw_gid)
    shown = host.as_nobody(members, env={"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test",
                                         "REQUEST_METHOD": "GET", "REMOTE_ADDR": "127.0.0.1", "HTTP_COOKIE": cookie})
    assert shown.stdout.endswith("\n\nHello, dora.vieira (profile 3).\n"), shown

    # The caller's own data, with a session for the administrator that it made itself: a check that
    # took KEL_BAX_CONFIGURATION from its caller would believe it, as an unprivileged copy does.
    decoy = host.home / "decoy"
    (decoy / "Cookies").mkdir(parents=True)
    value = "D" * 64
    (decoy / "users").write_text("0:ana.silva:x:1:Ana:ana@example.org", "ascii")
    (decoy / "Cookies" / "kelBaxSession_ana.silva").write_bytes(
        struct.pack("=i", int(time.time()) + 3600) + value.encode() + b"\x00" + b"127.0.0.1\x00")
    configuration = host.home / "decoy.cfg"
    configuration.write_text("".join(f"{line}\n" for line in (
        f"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER={NOBODY.pw_uid}", f"KEL_BAX_PRIVATE_ROOT_DIRECTORY={host.home}/",
        f"KEL_BAX_DATA_DIRECTORY={decoy}/", f"KEL_BAX_COOKIES_DIRECTORY={decoy}/Cookies/",
        "KEL_BAX_USERS_DATA_FILENAME=users", "KEL_BAX_INVITED_USERS_DATA_FILENAME=invited.users",
        "KEL_BAX_REQUESTING_USERS_DATA_FILENAME=requesting.users",
        "KEL_BAX_LOCKED_USERS_DATA_FILENAME=locked.users", "KEL_BAX_PROJECT_NAME=Decoy",
        "KEL_BAX_DEFAULT_ENCODING_ALGORITHM=6")), "ascii")
    for path in [configuration, decoy, *decoy.rglob("*")]:
        os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)
        path.chmod(0o700 if path.is_dir() else 0o600)
    copy = host.home / "unprivileged-check.cgi"
    shutil.copy(host.session_check, copy)
    os.chown(copy, NOBODY.pw_uid, NOBODY.pw_gid)
    forged = f"kelBaxSession_ana.silva={value}"
    assert "X-Remote-User: ana.silva" in check(forged, program=copy, KEL_BAX_CONFIGURATION=str(configuration))
    assert check(forged, KEL_BAX_CONFIGURATION=str(configuration))[0] == "Status: 401 Unauthorized"
    # Nor does a header of the request move the address the session is bound to.
    assert check(cookie, address="127.0.0.2", HTTP_X_FORWARDED_FOR="127.0.0.1")[0] == "Status: 401 Unauthorized"
    assert check(cookie)[0] == "Status: 401 Unauthorized"


def test_a_privileged_failed_login_waits_the_built_delay_and_records_the_callers_uid(host, tmp_path):
    if can_catch_records():
        pytest.skip(can_catch_records())
    log = AuditLog(tmp_path / "audit")
    # The run's effective user is the system account: it must be able to send.
    log.path.chmod(0o666)
    try:
        started = time.monotonic()
        # The variable that shortens the wait of an unprivileged run is ignored here.
        done = subprocess.run(
            log.command("setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
                        host.program, "-p"),
            input=f"{BRUNO[0]}\nWrong.Guess.7\n", capture_output=True, text=True, timeout=60, cwd=host.home,
            env={"PATH": "/usr/bin:/bin", "KEL_BAX_FAILED_LOGIN_DELAY_MS": "0"}, start_new_session=True)
        seconds = time.monotonic() - started
        records = log.records()
    finally:
        log.close()
    assert (done.returncode, done.stdout, done.stderr) == (
        42, "Inform your nickname: Inform your password: ERROR (#42): Incorrect password.\n", "")
    # The build's default delay: 2 seconds.
    assert seconds >= 2, seconds
    assert [(r.ident, r.facility, r.text) for r in records] == [
        ("kelBax", AUTHPRIV, f"failed-login command=password nickname={BRUNO[0]} uid={NOBODY.pw_uid} result=42")]


def test_the_system_files_site_settings_serve_a_privileged_run_and_its_environment_does_not(host, relay):
    original = host.configuration.read_bytes()
    with SmtpCatcher() as site, SmtpCatcher() as chosen:
        host.configuration.write_bytes(original + (
            f"KEL_BAX_SMTP_RELAY_HOST=127.0.0.1\nKEL_BAX_SMTP_RELAY_PORT={site.port}\n"
            "KEL_BAX_SENDER_ADDRESS=accounts@example.org\nKEL_BAX_WEB_BASE_URL=https://www.example.org/\n"
        ).encode("ascii"))
        try:
            before = len(relay.messages())
            environment = {"PATH": "/usr/bin:/bin", "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1",
                           "KEL_BAX_SMTP_RELAY_PORT": str(chosen.port), "KEL_BAX_SMTP_TIMEOUT": "1"}
            shown = host.kelbax("-o", env=environment)
            assert shown.stdout.splitlines()[10:] == [
                "SMTP relay host: 127.0.0.1.", f"SMTP relay port: {site.port}.",
                "Sender address: accounts@example.org.", "Web base URL: https://www.example.org/.", "Store: files."]
            done = host.kelbax("-n", "username=Elis Prado Moura", "confirm-username=Elis Prado Moura",
                               "email=elis@example.org", "confirm-email=elis@example.org",
                               "friend-email=ana@example.org", lines=["senhaDaElis1", "senhaDaElis1"],
                               env=environment)
            assert done.returncode == 0, done.stdout
            assert [(m.mail_from, m.rcpt_tos) for m in site.messages()] == [
                ("accounts@example.org", ["ana@example.org"])]
            assert chosen.messages() == [] and len(relay.messages()) == before
        finally:
            host.configuration.write_bytes(original)


def test_the_administrator_id_does_not_depend_on_who_builds():
    # A package is built by some daemon's account: the default must not become that account.
    build = Path(tempfile.mkdtemp(prefix="kelBax-configured-by-nobody-", dir="/tmp"))
    try:
        os.chown(build, NOBODY.pw_uid, NOBODY.pw_gid)
        done = subprocess.run(["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups",
                               "--", os.environ["KELBAX_CMAKE"], "-S", os.environ["KELBAX_SOURCE_DIRECTORY"], "-B", str(build), "-DBUILD_TESTING=OFF"],
                              capture_output=True, text=True, timeout=120, cwd=build)
        assert done.returncode == 0, done.stdout + done.stderr
        cache = (build / "CMakeCache.txt").read_text()
    finally:
        shutil.rmtree(build, ignore_errors=True)
    assert "\nkelBaxAdministratorUid:STRING=0\n" in cache
