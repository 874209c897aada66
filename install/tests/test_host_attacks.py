"""What an ordinary user of the host (nobody) can do to the installed set-user-id kelBax: signal his
own runs, stop them from his terminal while they wait for or hold the store's lock, read while a
change holds the lock, and meet a deployment that a second cmake --install has spoiled. One host for
the whole module; needs root."""

import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import pexpect
import pytest

from host_support import ANA, ANA_ARGUMENTS, BRUNO, BRUNO_ARGUMENTS, NOBODY, deployed_host, skip_unless_root

skip_unless_root()

sys.path.insert(0, os.environ["KELBAX_TEST_PYLIB"])
from smtp_catcher import SmtpCatcher  # noqa: E402

SIGTSTP_BIT = 1 << (signal.SIGTSTP - 1)


@pytest.fixture(scope="module")
def relay():
    with SmtpCatcher() as catcher:
        yield catcher


@pytest.fixture(scope="module")
def host(relay):
    with deployed_host(relay.port) as instance:
        done = instance.kelbax_as_root("-C", *ANA_ARGUMENTS, lines=[ANA[1], ANA[1]])
        assert done.returncode == 0, done.stdout
        done = instance.kelbax_as_root("-a", *BRUNO_ARGUMENTS, lines=[*ANA, BRUNO[1], BRUNO[1]])
        assert done.returncode == 0, done.stdout
        yield instance


def wait_for(predicate, what, seconds=30.0):
    # The kernel announces none of these states; /proc is looked at again shortly.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")


def proc_status(pid):
    try:
        text = Path(f"/proc/{pid}/status").read_text()
    except FileNotFoundError:
        return {}
    return {key: value.strip() for key, value in (line.split(":", 1) for line in text.splitlines())}


def is_stopped(pid):
    return proc_status(pid).get("State", "").startswith("T")


def lock_entries(pid):
    """The /proc/locks entries of pid: ("held" or "waiting", mode)."""
    entries = []
    for line in Path("/proc/locks").read_text().splitlines():
        fields = line.split()
        waiting = fields[1] == "->"
        fields = fields[2:] if waiting else fields[1:]
        if fields[0] == "FLOCK" and int(fields[3]) == pid:
            entries.append(("waiting" if waiting else "held", fields[2]))
    return entries


class HeldLock:
    """The store's lock, held exclusively by the test as root, as a change of another run would."""

    def __init__(self, host):
        import fcntl
        self.fcntl = fcntl
        self.descriptor = os.open(host.data / "kelBaxDataFiles.lock", os.O_RDWR)
        fcntl.flock(self.descriptor, fcntl.LOCK_EX)

    def release(self):
        if self.descriptor is not None:
            self.fcntl.flock(self.descriptor, self.fcntl.LOCK_UN)
            os.close(self.descriptor)
            self.descriptor = None


@pytest.fixture
def held_lock(host):
    lock = HeldLock(host)
    yield lock
    lock.release()


def nobody_kill(pid, number):
    """What kill(2) answers nobody for pid: 0, or the errno name."""
    script = "import errno, os, sys\ntry:\n    os.kill(int(sys.argv[1]), int(sys.argv[2]))\n    print(0)\n" \
             "except OSError as error:\n    print(errno.errorcode[error.errno])\n"
    done = subprocess.run(["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups",
                           "--", sys.executable, "-c", script, str(pid), str(number)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.parametrize("number", [signal.SIGSTOP, signal.SIGKILL, signal.SIGTERM], ids=lambda n: n.name)
def test_the_caller_cannot_signal_his_own_privileged_run(host, number):
    child = subprocess.Popen(host.nobody_command(host.program, "-p"), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, cwd=host.home, env=host.nobody_environment(),
                             start_new_session=True)
    try:
        assert child.stdout.read(len("Inform your nickname: ")) == b"Inform your nickname: "
        assert nobody_kill(child.pid, number) == "EPERM"
        assert not is_stopped(child.pid) and child.poll() is None
    finally:
        # A run the signal did stop must not outlive the test.
        os.kill(child.pid, signal.SIGCONT)
        child.stdin.close()
        child.wait(timeout=30)
        child.stdout.close()
    assert child.returncode > 0, "it ended by a signal"


def test_a_named_configuration_run_stays_the_callers_own(host):
    # Dropped to the caller for good, it has nothing to protect, and he may end it as before.
    mine = host.home / "own.cfg"
    mine.write_text(f"KEL_BAX_DATA_DIRECTORY={host.home}/\n")
    os.chown(mine, NOBODY.pw_uid, NOBODY.pw_gid)
    child = subprocess.Popen(host.nobody_command(host.program, "-p", f"configuration={mine}"),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=host.home,
                             env=host.nobody_environment(), start_new_session=True)
    try:
        assert child.stdout.read(len("Inform your nickname: ")) == b"Inform your nickname: "
        assert nobody_kill(child.pid, signal.SIGKILL) == "0"
        assert child.wait(timeout=30) == -signal.SIGKILL
    finally:
        child.stdin.close()
        child.stdout.close()


def test_a_reader_waits_for_a_held_lock_and_then_reads(host, held_lock):
    reader = subprocess.Popen(host.nobody_command(host.program, "-s"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, cwd=host.home, env=host.nobody_environment(),
                              start_new_session=True)
    try:
        wait_for(lambda: reader.poll() is not None or ("waiting", "READ") in lock_entries(reader.pid),
                 "the reader to wait for the lock")
        assert reader.poll() is None, reader.communicate()
        # The caller cannot free the store by stopping his reader either.
        assert nobody_kill(reader.pid, signal.SIGSTOP) == "EPERM"
        held_lock.release()
        out, err = reader.communicate(timeout=30)
    finally:
        if reader.poll() is None:
            reader.kill()
            reader.communicate()
    assert reader.returncode == 0, out + err
    assert "ana.silva" in out and "bruno.costa" in out


def terminal_signals_as_by_default():
    # A test run started in the background of a shell without job control inherits SIGINT ignored.
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP):
        signal.signal(number, signal.SIG_DFL)


def spawn_on_terminal(command, *arguments, **options):
    return pexpect.spawn(str(command), [str(a) for a in arguments], encoding="utf-8", timeout=30,
                         preexec_fn=terminal_signals_as_by_default, **options)


def test_ctrl_c_ends_a_run_kept_waiting_for_the_lock(host, held_lock):
    command = host.nobody_command(host.program, "-s")
    child = spawn_on_terminal(command[0], *command[1:], cwd=str(host.home), env=host.nobody_environment())
    try:
        wait_for(lambda: not child.isalive() or ("waiting", "READ") in lock_entries(child.pid),
                 "the run to wait for the lock")
        assert child.isalive(), child.read()
        child.sendcontrol("c")
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    assert child.signalstatus == signal.SIGINT


def test_ctrl_z_waits_until_the_run_has_let_the_lock_go(host, held_lock):
    # A shell with job control runs kelBax as its foreground job, so that the terminal's stop is
    # obeyed (a process group without such a parent would ignore it anyway).
    script = 'set -m; "$@"; echo "stopped=$?"; read answer; fg; echo "ended=$?"'
    shell = spawn_on_terminal("sh", "-c", script, "sh", *host.nobody_command(host.program, "-p"),
                              cwd=str(host.home), env=host.nobody_environment())
    try:
        children = Path(f"/proc/{shell.pid}/task/{shell.pid}/children")
        pid = int(wait_for(lambda: children.read_text().split(), "the job to start")[0])
        # The prompts are answered as they come until the run waits for the held lock.
        answers = {"Inform your nickname: ": BRUNO[0], "Inform your password: ": BRUNO[1],
                   "Inform the new password: ": "senhaNova33", "Confirm the new password: ": "senhaNova33"}
        prompts = list(answers)

        def answered_until_waiting():
            if any(state == "waiting" for state, _ in lock_entries(pid)):
                return True
            index = shell.expect([*prompts, pexpect.TIMEOUT], timeout=0.05)
            if index < len(prompts):
                shell.sendline(answers[prompts[index]])
            return False

        wait_for(answered_until_waiting, "the run to wait for the lock")
        shell.sendcontrol("z")
        wait_for(lambda: is_stopped(pid) or int(proc_status(pid)["ShdPnd"], 16) & SIGTSTP_BIT,
                 "the stop to reach the run")
        assert not is_stopped(pid), "stopped while it waits for the lock"
        assert any(state == "waiting" for state, _ in lock_entries(pid))
        held_lock.release()
        # Once the run has let every lock go, it stops as asked; it holds none while stopped.
        while True:
            index = shell.expect([*prompts, r"stopped=(\d+)"])
            if index == len(prompts):
                break
            shell.sendline(answers[prompts[index]])
        assert shell.match.group(1) == str(128 + signal.SIGTSTP)
        assert is_stopped(pid) and lock_entries(pid) == []
        shell.sendline("")
        while True:
            index = shell.expect([*prompts, r"ended=(\d+)"])
            if index == len(prompts):
                break
            shell.sendline(answers[prompts[index]])
        assert shell.match.group(1) == "0", shell.before
    finally:
        shell.close(force=True)
    # The change was made: the new password logs him in.
    done = host.kelbax("-p", lines=[BRUNO[0], "senhaNova33", BRUNO[1], BRUNO[1]])
    assert done.returncode == 0, done.stdout


@pytest.mark.parametrize("language, text", [
    ("kelBaxEnglish", "ERROR (#74): kelBax is not set up on this host: run kelBax-setup as root again.\n"),
    ("kelBaxPortuguese",
     "ERROR (#74): O kelBax nao esta preparado neste computador: execute o kelBax-setup como root de novo.\n"),
])
def test_after_a_second_install_kelbax_says_that_setup_must_run_again(host, language, text):
    host.reinstall()
    try:
        # cmake --install puts a plain root-owned copy in place.
        assert host.program.stat().st_mode & 0o4000 == 0
        done = host.kelbax("-s", f"language={language}")
        assert (done.returncode, done.stdout) == (74, text)
    finally:
        host.setup()
    done = host.kelbax("-s")
    assert done.returncode == 0 and "ana.silva" in done.stdout, done.stdout


def test_a_reader_run_by_the_caller_settles_a_commit_left_half_done(host):
    shim = os.environ.get("KELBAX_CRASH_SHIM")
    if not shim:
        pytest.skip("needs the crash tests' preloaded library (a build with the tests)")
    eva = ("username=Elisa Duarte Ramos", "confirm-username=Elisa Duarte Ramos", "email=elisa@example.org",
           "confirm-email=elisa@example.org", "profile=3")
    journal = host.data / "kelBaxDataFiles.journal"
    # Root's own run of the installed program acts as the account like every other (root honours
    # the preloaded library): killed at each step in turn until one leaves the commit to be finished.
    for step in range(1, 400):
        done = subprocess.run([str(host.program), "-a", *eva], input=f"{ANA[0]}\n{ANA[1]}\nsenhaDaElisa1\nsenhaDaElisa1\n",
                              capture_output=True, text=True, timeout=60, cwd=host.base, start_new_session=True,
                              env={"PATH": "/usr/bin:/bin", "LD_PRELOAD": shim, "KELBAX_CRASH_AT": str(step)})
        assert done.returncode in (0, -signal.SIGKILL), done.stdout
        if journal.exists() or done.returncode == 0:
            break
    assert done.returncode == -signal.SIGKILL and journal.exists(), "no step left a journal"
    assert journal.stat().st_uid == host.account_ids()[0]
    listed = host.kelbax("-s")
    assert listed.returncode == 0, listed.stdout
    assert "elisa.ramos" in listed.stdout and not journal.exists()


def test_roots_privileged_run_ignores_the_relay_overrides_too(host, relay):
    # Root's run of the installed program acts as the account, and sends the account's mail where
    # the build says, whatever root's environment holds.
    frida = ("username=Frida Souto Nunes", "confirm-username=Frida Souto Nunes", "email=frida@example.org",
             "confirm-email=frida@example.org", "profile=3")
    with SmtpCatcher() as chosen:
        done = subprocess.run([str(host.program), "-i", *frida], input=f"{ANA[0]}\n{ANA[1]}\n",
                              capture_output=True, text=True, timeout=60, cwd=host.base, start_new_session=True,
                              env={"PATH": "/usr/bin:/bin", "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1",
                                   "KEL_BAX_SMTP_RELAY_PORT": str(chosen.port)})
        assert done.returncode == 0, done.stdout
        assert chosen.messages() == []
    assert [m.rcpt_tos for m in relay.messages()[-1:]] == [["frida@example.org"]]


class Listener:
    """A server of the caller's own that only notes who connects: a Unix socket in his directory,
    named as libpq names a server's, and a loopback TCP port. Each connection is closed at once."""

    def __init__(self, directory):
        self.tcp = socket.create_server(("127.0.0.1", 0))
        self.port = self.tcp.getsockname()[1]
        self.directory = directory
        self.unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.unix.bind(str(directory / f".s.PGSQL.{self.port}"))
        os.chmod(directory / f".s.PGSQL.{self.port}", 0o777)
        self.unix.listen()
        self.callers = []  # (kind, uid or None)
        self._threads = [threading.Thread(target=self._serve, args=(server, kind), daemon=True)
                         for server, kind in ((self.tcp, "tcp"), (self.unix, "unix"))]
        for thread in self._threads:
            thread.start()

    def _serve(self, server, kind):
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            uid = None
            if kind == "unix":
                credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
                uid = struct.unpack("3i", credentials)[1]
            self.callers.append((kind, uid))
            connection.close()

    def close(self):
        for server in (self.tcp, self.unix):
            try:
                server.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            server.close()
        for thread in self._threads:
            thread.join(timeout=30)


@pytest.fixture
def on_postgresql(host):
    """The system configuration switched to a PostgreSQL store (the host's accounts copied in by
    -T), its role's password in a file of the account's; the files' store again afterwards."""
    from postgres_server import PostgresServer, available, configuration_lines
    if not available():
        pytest.fail("the PostgreSQL server programs are missing (scripts/install-dependencies)")
    server = PostgresServer()
    original = host.configuration.read_text("ascii")
    try:
        server.start()
        database = server.database()
        secret = host.configuration.parent / "role.password"
        extra = configuration_lines(server, database, str(secret))
        uid, gid = host.account_ids()
        os.chown(secret, uid, gid)
        host.configuration.write_text(original + extra, "ascii")
        for command in ("-P", "-T"):
            done = host.kelbax_as_root(command)
            assert done.returncode == 0, done.stdout
        server.name = database
        yield server
    finally:
        host.configuration.write_text(original, "ascii")
        server.stop()


def test_a_privileged_run_takes_no_libpq_setting_from_its_caller(host, on_postgresql):
    # Everything libpq would take from the environment points at the caller's own server, or would
    # make the site's database refuse the change.
    his = host.home / "pg"
    his.mkdir()
    os.chown(his, NOBODY.pw_uid, NOBODY.pw_gid)
    listener = Listener(his)
    try:
        (his / "pgpass").write_text("*:*:*:*:his-guess\n")
        (his / "pg_service.conf").write_text(f"[site]\nhost={his}\nport={listener.port}\ndbname=his\n")
        (host.home / ".pg_service.conf").write_text(f"[site]\nhost={his}\nport={listener.port}\n")
        for path in (his / "pgpass", his / "pg_service.conf", host.home / ".pg_service.conf"):
            os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)
            path.chmod(0o600)
        environment = {**host.nobody_environment(), "PGHOST": str(his), "PGHOSTADDR": "127.0.0.1",
                       "PGPORT": str(listener.port), "PGDATABASE": "his", "PGUSER": "his",
                       "PGPASSFILE": str(his / "pgpass"), "PGSERVICEFILE": str(his / "pg_service.conf"),
                       "PGSERVICE": "site", "PGSYSCONFDIR": str(his),
                       "PGOPTIONS": "-c default_transaction_read_only=on", "PGCONNECT_TIMEOUT": "1",
                       "PGSSLMODE": "require", "PGTARGETSESSIONATTRS": "read-only"}
        listed = host.kelbax("-s", env=environment)
        assert listed.returncode == 0 and "bruno.costa" in listed.stdout, listed.stdout
        old = on_postgresql.sql("SELECT password FROM kelbax_accounts WHERE nickname = 'bruno.costa'",
                                database=on_postgresql.name)
        done = host.kelbax("-p", lines=[*BRUNO, "senhaNova55", "senhaNova55"], env=environment)
        assert done.returncode == 0, done.stdout
        new = on_postgresql.sql("SELECT password FROM kelbax_accounts WHERE nickname = 'bruno.costa'",
                                database=on_postgresql.name)
        assert new != old
    finally:
        listener.close()
    assert listener.callers == []


def test_a_privileged_run_reads_no_libpq_file_of_its_callers_home(host, on_postgresql):
    # A site that names a service of the host's (no host key): libpq looks for it in ~/.pg_service.conf
    # first, in the home its environment names. A caller's home there would send the run, and the
    # role's password, to him.
    his = host.base / "his-home"
    his.mkdir(mode=0o755)
    os.chown(his, NOBODY.pw_uid, NOBODY.pw_gid)
    listener = Listener(his)
    site = host.configuration.read_text("ascii")
    try:
        (his / ".pg_service.conf").write_text(f"[kelbax-site]\nhost={his}\nport={listener.port}\n")
        os.chown(his / ".pg_service.conf", NOBODY.pw_uid, NOBODY.pw_gid)
        (his / ".pg_service.conf").chmod(0o644)
        # No host key, which would override the service's host.
        lines = [line for line in site.splitlines() if not line.startswith("KEL_BAX_POSTGRESQL_HOST=")]
        lines.append(f"KEL_BAX_POSTGRESQL_URI=postgresql:///{on_postgresql.name}?service=kelbax-site")
        host.configuration.write_text("".join(f"{line}\n" for line in lines), "ascii")
        # The account's home names no such service: the server cannot be found.
        done = host.kelbax("-s", env={**host.nobody_environment(), "HOME": str(his)})
        assert done.returncode == 81, done.stdout
    finally:
        host.configuration.write_text(site, "ascii")
        listener.close()
    assert listener.callers == []


def test_a_callers_own_configuration_reaches_his_server_only_as_himself(host, on_postgresql):
    his = host.home / "pg-own"
    his.mkdir()
    os.chown(his, NOBODY.pw_uid, NOBODY.pw_gid)
    listener = Listener(his)
    mine = host.home / "postgres.cfg"
    keys = (f"KEL_BAX_DATA_DIRECTORY={host.home}/\nKEL_BAX_STORE=postgresql\nKEL_BAX_POSTGRESQL_HOST={his}\n"
            f"KEL_BAX_POSTGRESQL_PORT={listener.port}\nKEL_BAX_POSTGRESQL_DATABASE=site\n"
            f"KEL_BAX_POSTGRESQL_USER=kelbax\n")
    try:
        # The site's password file named in his file: his run, dropped to him, cannot read it.
        secret = host.configuration.parent / "role.password"
        mine.write_text(keys + f"KEL_BAX_POSTGRESQL_PASSWORD_FILE={secret}\n")
        os.chown(mine, NOBODY.pw_uid, NOBODY.pw_gid)
        done = host.kelbax("-s", f"configuration={mine}")
        assert (done.returncode, done.stdout) == (29, "ERROR (#29): Could not open file.\n"), done.stdout
        assert listener.callers == []
        # Without it his server sees a connection, but from his own user id.
        mine.write_text(keys)
        done = host.kelbax("-s", f"configuration={mine}")
        assert done.returncode == 81, done.stdout
    finally:
        listener.close()
    assert listener.callers == [("unix", NOBODY.pw_uid)]


def blocked_signals(pid):
    return int(proc_status(pid).get("SigBlk", "0"), 16)


class GuessOnTerminal:
    """One guess as a guesser makes it: a privileged -p on a terminal of its own, the nickname and a
    password typed, and the terminal hung up as soon as the run has taken the password in."""

    def __init__(self, host, nickname, password):
        import fcntl
        import termios
        self.master, slave = os.openpty()

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.child = subprocess.Popen(host.nobody_command(host.program, "-p"), stdin=slave, stdout=slave,
                                      stderr=slave, cwd=host.home, env=host.nobody_environment(),
                                      start_new_session=True, preexec_fn=controlling_terminal)
        os.close(slave)
        self.answers = [nickname, password]
        self.seen = b""

    def type_until_checked(self):
        """Types each answer at its prompt; True once the run holds the terminal's signals, which it
        does from its password check on."""
        import select
        if self.child.poll() is not None:
            return True
        if self.answers and select.select([self.master], [], [], 0)[0]:
            self.seen += os.read(self.master, 1024)
            if self.seen.endswith(b": "):
                os.write(self.master, (self.answers.pop(0) + "\n").encode())
                self.seen = b""
        return not self.answers and blocked_signals(self.child.pid) & (1 << (signal.SIGHUP - 1)) != 0

    def hang_up(self):
        os.close(self.master)

    def end(self):
        return self.child.wait(timeout=60)


def test_parallel_guessers_who_hang_up_early_get_no_more_than_the_limit_checked(host):
    # Last in the module: it leaves the ordinary user's source over the limit for the window.
    counted = host.data / "failed-logins.users"
    source = f"uid-{NOBODY.pw_uid}"

    def checked():
        lines = counted.read_text("ascii").splitlines() if counted.exists() else []
        return sum(1 for line in lines if line.split(":")[0] == source)

    assert checked() == 0
    # Twice the build's limit of failures in a window, all at once.
    guesses = [GuessOnTerminal(host, BRUNO[0], f"Wrong.Guess.{number}") for number in range(20)]
    try:
        for guess in guesses:
            # Hung up the moment the password is being checked; killing it is refused (EPERM).
            wait_for(guess.type_until_checked, "the run to check the password")
            assert guess.child.poll() is not None or nobody_kill(guess.child.pid, signal.SIGKILL) == "EPERM"
            guess.hang_up()
        statuses = [guess.end() for guess in guesses]
    finally:
        for guess in guesses:
            if guess.child.poll() is None:
                guess.child.kill()
                guess.child.wait()
    assert all(status != 0 for status in statuses), statuses
    assert checked() == 10
    # The right password is not even checked from this source now; its owner elsewhere still logs in.
    refused = host.kelbax("-p", lines=[*BRUNO, "senhaNova44", "senhaNova44"])
    assert (refused.returncode, refused.stdout.splitlines()[-1]) == (
        73, "Inform your nickname: Inform your password: ERROR (#73): Too many failed logins from here; "
            "try again later.")
    elsewhere = host.kelbax_as_root("-p", lines=[*BRUNO, "senhaNova44", "senhaNova44"])
    assert elsewhere.returncode == 0, elsewhere.stdout
