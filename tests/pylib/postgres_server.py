"""A PostgreSQL server of the tests' own: made by initdb in a scratch directory, listening only on a
Unix socket there (no TCP at all), run by an unprivileged user since the server refuses root (a root
test run hands the directory to nobody and starts the server through setpriv), and stopped whatever
happens. Starting one takes seconds, so a test module starts one and each test takes a database of
its own from it."""

import itertools
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import pytest

BIN = "/usr/lib/postgresql/15/bin"
SUPERUSER = "postgres"
ROLE = "kelbax"
ROLE_PASSWORD = "kelbax-test-password"


def available():
    return os.access(os.path.join(BIN, "pg_ctl"), os.X_OK)


class PostgresServer:
    """The server; start() and stop(), then database() for a fresh database owned by ROLE."""

    def __init__(self, durable=False, role_authentication="scram-sha-256"):
        # Tests need no durability; a benchmark keeps the server's own settings.
        self.durable = durable
        self.role_authentication = role_authentication
        self.root = None
        self.socket_directory = None
        self._names = itertools.count(1)
        self._started = False
        self._watcher = None

    def _as_owner(self, command):
        if os.geteuid() != 0:
            return command
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", *command]

    def _run(self, command, **options):
        return subprocess.run(self._as_owner(command), check=True, capture_output=True, text=True, timeout=120,
                              **options)

    def start(self):
        # Under /tmp, not the build tree: a socket's path has at most 107 characters, and nobody
        # must be able to reach the directory.
        self.root = tempfile.mkdtemp(prefix="kelbax-pg-")
        os.chmod(self.root, 0o755)
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.root, nobody.pw_uid, nobody.pw_gid)
        self.socket_directory = self.root
        data = os.path.join(self.root, "data")
        self._run([os.path.join(BIN, "initdb"), "-D", data, "-U", SUPERUSER, "-A", "trust", "-E", "UTF8",
                   "--no-sync", "--no-instructions"])
        # The superuser needs no password; every other role gives its own.
        with open(os.path.join(data, "pg_hba.conf"), "w", encoding="ascii") as rules:
            rules.write(f"local all {SUPERUSER} trust\nlocal all all {self.role_authentication}\n")
        options = f"-c listen_addresses='' -k {self.socket_directory} -c unix_socket_permissions=0777 " \
                  "-c max_connections=250"
        if not self.durable:
            options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
        self._run([os.path.join(BIN, "pg_ctl"), "-D", data, "-l", os.path.join(self.root, "server.log"), "-o",
                   options, "-w", "-t", "60", "start"])
        self._started = True
        self._watch(data)
        self.sql(f"CREATE ROLE {ROLE} LOGIN PASSWORD '{ROLE_PASSWORD}'")

    def _watch(self, data):
        """A test run killed outright runs no finally: a child of its own then stops the server, as
        soon as the pipe that only the run holds open ends."""
        stop = self._as_owner([os.path.join(BIN, "pg_ctl"), "-D", data, "-m", "immediate", "-w", "stop"])
        script = ("import os, shutil, subprocess, sys\n"
                  "sys.stdin.read()\n"
                  f"if os.path.exists({os.path.join(data, 'postmaster.pid')!r}):\n"
                  f"    subprocess.run({stop!r}, capture_output=True)\n"
                  f"    shutil.rmtree({self.root!r}, ignore_errors=True)\n")
        self._watcher = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)

    def stop(self):
        if self._started:
            subprocess.run(self._as_owner([os.path.join(BIN, "pg_ctl"), "-D", os.path.join(self.root, "data"),
                                           "-m", "immediate", "-w", "stop"]), capture_output=True, timeout=60)
            self._started = False
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
        if self._watcher is not None:
            self._watcher.stdin.close()
            self._watcher.wait(timeout=60)
            self._watcher = None

    def sql(self, statement, database="postgres", user=SUPERUSER):
        """The rows of one statement as psql prints them unaligned, run as user."""
        environment = dict(os.environ, PGPASSWORD=ROLE_PASSWORD)
        done = subprocess.run([os.path.join(BIN, "psql"), "-h", self.socket_directory, "-U", user, "-d", database,
                               "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", statement],
                              check=True, capture_output=True, text=True, timeout=60, env=environment)
        return done.stdout

    def database(self):
        """A new empty database owned by ROLE; its name. A copy of the template's files: with fsync
        off, tens of milliseconds less than logging every page of it."""
        name = f"kelbax_{next(self._names)}"
        self.sql(f"CREATE DATABASE {name} OWNER {ROLE} STRATEGY FILE_COPY")
        return name

    def log(self):
        try:
            with open(os.path.join(self.root, "server.log"), encoding="utf-8", errors="replace") as log:
                return log.read()
        except (OSError, TypeError):
            return ""


@pytest.fixture(scope="module")
def postgres_server():
    """One server for the module's tests, stopped at its end."""
    if not available():
        pytest.fail(f"the PostgreSQL server programs are not in {BIN} (scripts/install-dependencies)")
    server = PostgresServer()
    try:
        server.start()
        yield server
    finally:
        server.stop()


def configuration_lines(server, database, password_file):
    """The configuration keys of a store in database of server, the role's password in password_file."""
    with open(password_file, "w", encoding="ascii") as secret:
        secret.write(ROLE_PASSWORD + "\n")
    os.chmod(password_file, 0o600)
    return (f"KEL_BAX_STORE=postgresql\nKEL_BAX_POSTGRESQL_HOST={server.socket_directory}\n"
            f"KEL_BAX_POSTGRESQL_DATABASE={database}\nKEL_BAX_POSTGRESQL_USER={ROLE}\n"
            f"KEL_BAX_POSTGRESQL_PASSWORD_FILE={password_file}\n")
