"""Black-box harness: runs the real kelBax ($KELBAX_BINARY) in the test's scratch directory.

Fixtures
  kelbax       a KelBax bound to tmp_path, no configuration file written
  configured   the same, with kel-bax.cfg written as Configure writes it and its data directory
               (kelbax.data_directory) inside tmp_path

A KelBax offers
  run(*args)                   -> Result(status, stdout, stderr); no standard input; stderr must stay
                                  empty (kelBax prints only to stdout, so sanitizer reports show up)
  feed(*args, lines=[...])     -> Result of a run with no controlling terminal, its prompts answered
                                  by the given lines on standard input (as a script would);
                                  preexec_fn= runs in the child before kelBax starts (resource limits);
                                  env= adds to the environment (fixed_clock(seconds), say)
  add_account(...)             -> writes one users-file line with the password encoded by crypt(3),
                                  for tests that need existing accounts; returns the line
  users_lines()                -> the users file's lines
  spawn(*args)                 -> pexpect child on a pseudo-terminal, for prompts; closed after the test
  finish(child)                -> Result of a spawned run once it has ended (stdout: the terminal output)
  write_configuration(...)     -> path of a configuration file; keyword arguments replace settings,
                                  extra= appends raw text
On every store: the every_store fixture is the configured one, once on the data files and once on a
PostgreSQL store (one server and one database for the test run, emptied by each test's sync()). A
test writes its starting records as files (add_account, write_data_file), then sync() makes the
store hold them (-P, then -T from the files); a row marked FILES_ONLY runs on the files alone. Then
  users_lines(), stored_file(name), stored_files()   read the store: the data files themselves, or on
                                  PostgreSQL a copy of it made by -F into a scratch directory, in the
                                  same layout, so that one assertion serves both stores
  add_account(...), write_data_file(name, text)      change the store as one would change its files
                                  (on PostgreSQL: the store copied out, changed, copied in again)
The mail fixture starts a real SMTP server (aiosmtpd) on a loopback port and points kelBax at it;
mail.messages() lists what arrived (envelope, raw bytes, .parsed); refusing_relay is one that refuses
every recipient.
Build-time settings the defaults come from: DEFAULT_ROOT_DIRECTORY, ADMINISTRATOR_UID, SITE_DEFAULTS; SANITIZED tells
whether kelBax was built with the sanitizers.
"""

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pexpect
import pytest

from crash_support import shim_environment
from crypt_support import encode
from postgres_server import PostgresServer, available, configuration_lines
from smtp_catcher import SmtpCatcher

DEFAULT_ROOT_DIRECTORY = os.environ.get("KELBAX_DEFAULT_ROOT_DIRECTORY", "")
ADMINISTRATOR_UID = os.environ.get("KELBAX_ADMINISTRATOR_UID", "")
SANITIZED = os.environ.get("KELBAX_SANITIZED", "0") == "1"
# The build's relay host, relay port, sender address and web base URL, tab-separated.
SITE_DEFAULTS = [value for value in os.environ.get("KELBAX_SITE_DEFAULTS", "").split("\t") if value]

STORES = ("files", "postgresql")
# What sync() empties before it copies the files in again: every table but the schema's own.
STORE_TABLES = ("kelbax_accounts", "kelbax_invitations", "kelbax_requests", "kelbax_locks", "kelbax_email_changes",
                "kelbax_failed_logins", "kelbax_password_resets")

INVALID_OPTION = "Invalid option. Type -h or --help for help.\n"

# The line after the error line of -h and -o when they cannot read a configuration file.
CONFIGURE_HINT = {
    "english": "To configure the system, run kelBax -C; an installed system is configured with kelBax-setup.\n",
    "portuguese": "Para configurar o sistema, execute kelBax -C; um sistema instalado e configurado com "
                  "kelBax-setup.\n",
}

# The keys in the order Configure writes them.
CONFIGURATION_KEYS = (
    "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER",
    "KEL_BAX_PRIVATE_ROOT_DIRECTORY",
    "KEL_BAX_DATA_DIRECTORY",
    "KEL_BAX_COOKIES_DIRECTORY",
    "KEL_BAX_USERS_DATA_FILENAME",
    "KEL_BAX_INVITED_USERS_DATA_FILENAME",
    "KEL_BAX_REQUESTING_USERS_DATA_FILENAME",
    "KEL_BAX_LOCKED_USERS_DATA_FILENAME",
    "KEL_BAX_PROJECT_NAME",
    "KEL_BAX_DEFAULT_ENCODING_ALGORITHM",
)


def binary() -> str:
    path = os.environ.get("KELBAX_BINARY")
    if not path:
        pytest.fail("KELBAX_BINARY must name the kelBax binary")
    return path


def fixed_clock(seconds: int) -> dict:
    """Environment for a run whose time() always gives seconds: the preloaded test library
    ($KELBAX_CRASH_SHIM), which otherwise changes nothing unless asked to."""
    return shim_environment(KELBAX_SHIM_TIME=seconds)


def error_line(code: int, text: str) -> str:
    """The failure line of kelBax; text is the catalog text as stored."""
    return f"ERROR (#{code}): {text}.\n"


@dataclass
class Result:
    status: int
    stdout: str
    stderr: str


class KelBax:
    def __init__(self, directory: Path):
        self.directory = directory
        self.data_directory = directory / "data"
        self._children = []
        # The PostgreSQL store of this test, once use_postgresql() has named it.
        self.store = "files"
        self.server = None
        self.database = None
        self._store_lines = ""
        self._synced = False
        self._copies = 0

    def use_postgresql(self, server, database):
        self.store, self.server, self.database = "postgresql", server, database
        self._store_lines = configuration_lines(server, database, str(self.directory / "role.password"))

    def sync(self):
        """The store holds what the data files hold now (on the files' store they are it)."""
        self._synced = True
        if self.store == "files":
            return
        if self.database not in self.server.prepared_databases:
            done = self.run("-P")
            assert done.status == 0, done.stdout
            self.server.prepared_databases.add(self.database)
        else:
            self.server.sql(f"TRUNCATE {', '.join(STORE_TABLES)} RESTART IDENTITY; "
                            "UPDATE kelbax_schema SET contiguous_through = NULL", database=self.database)
        done = self.run("-T")
        assert done.status == 0, done.stdout

    def stored_files(self):
        """Every data file as the store holds it (the lock file aside): name -> bytes."""
        if self.store == "files":
            return self._data_files()
        self._copies += 1
        copy = KelBax(self.directory / f"store-copy-{self._copies}")
        copy.directory.mkdir()
        copy.use_postgresql(self.server, self.database)
        copy.write_configuration()
        copy.data_directory.chmod(0o700)
        done = copy.run("-F")
        assert done.status == 0, done.stdout
        return copy._data_files()

    def _data_files(self):
        return {path.name: path.read_bytes() for path in self.data_directory.iterdir()
                if path.is_file() and path.name != "kelBaxDataFiles.lock"}

    def stored_file(self, name):
        return self.stored_files().get(name)

    def _pull(self):
        # The data files become the store's records again, to be changed and copied back.
        if self.store == "files" or not self._synced:
            return
        for path in self.data_directory.iterdir():
            if path.is_file() and not path.name.startswith("kelBaxDataFiles."):
                path.unlink()
        for name, content in self.stored_files().items():
            (self.data_directory / name).write_bytes(content)

    def write_data_file(self, name, text):
        """Replaces a data file's records: in the file itself, or in the store as if it were that file."""
        self._pull()
        self.data_directory.mkdir(parents=True, exist_ok=True)
        path = self.data_directory / name
        path.write_text(text, "ascii")
        path.chmod(0o600)
        if self._synced:
            self.sync()

    def run(self, *args, cwd=None, allow_stderr=False) -> Result:
        return self._run(args, allow_stderr, cwd=cwd or self.directory, stdin=subprocess.DEVNULL)

    def feed(self, *args, lines=(), allow_stderr=False, preexec_fn=None, env=None) -> Result:
        # A new session has no controlling terminal, so the no-echo prompts read standard input.
        return self._run(args, allow_stderr, cwd=self.directory, env=None if env is None else {**os.environ, **env},
                         input="".join(f"{line}\n" for line in lines).encode("ascii"), start_new_session=True,
                         preexec_fn=preexec_fn)

    @staticmethod
    def _run(args, allow_stderr, **how) -> Result:
        done = subprocess.run([binary(), *[str(a) for a in args]], capture_output=True, timeout=60, **how)
        result = Result(
            done.returncode,
            done.stdout.decode("utf-8", "surrogateescape"),
            done.stderr.decode("utf-8", "surrogateescape"),
        )
        if not allow_stderr:
            assert result.stderr == "", result.stderr
        return result

    def add_account(self, user_id, nickname, password, profile, name, email, method="$6$") -> str:
        """Appends an account to the users file (password None: invited, no encoding yet)."""
        encoded = "" if password is None else encode(password, method)
        line = f"{user_id}:{nickname}:{encoded}:{profile}:{name}:{email}"
        self._pull()
        users = self.data_directory / "users"
        self.data_directory.mkdir(parents=True, exist_ok=True)
        old = users.read_text("ascii") if users.exists() else ""
        # A copy out of the PostgreSQL store ends its last line; the line goes after it.
        between = "" if not old or (self.store != "files" and old.endswith("\n")) else "\n"
        users.write_text(old + between + line, "ascii")
        if self._synced and self.store != "files":
            self.sync()
        return line

    def users_lines(self):
        if self.store == "files":
            return (self.data_directory / "users").read_text("ascii").split("\n")
        # -F writes the file with a newline after the last line; the files' own test writer does not.
        return (self.stored_file("users") or b"").decode("ascii").rstrip("\n").split("\n")

    def spawn(self, *args, env=None, dimensions=(24, 80)) -> pexpect.spawn:
        child = pexpect.spawn(
            binary(),
            [str(a) for a in args],
            cwd=str(self.directory),
            env=env or {**os.environ, "TERM": os.environ.get("TERM") or "xterm"},
            encoding="utf-8",
            codec_errors="surrogateescape",
            dimensions=dimensions,
            timeout=30,
        )
        self._children.append(child)
        return child

    def finish(self, child: pexpect.spawn) -> Result:
        output = child.read()  # up to the end of the run
        child.close()
        return Result(child.exitstatus if child.exitstatus is not None else -(child.signalstatus or 0), output, "")

    def write_configuration(self, name="kel-bax.cfg", extra="", **settings) -> Path:
        """The ten lines of Configure with the data in self.data_directory; settings replace values."""
        data = f"{self.data_directory}/"
        values = {
            "KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER": ADMINISTRATOR_UID or "0",
            "KEL_BAX_PRIVATE_ROOT_DIRECTORY": f"{self.directory}/",
            "KEL_BAX_DATA_DIRECTORY": data,
            "KEL_BAX_COOKIES_DIRECTORY": f"{data}Cookies/",
            "KEL_BAX_USERS_DATA_FILENAME": "users",
            "KEL_BAX_INVITED_USERS_DATA_FILENAME": "invited.users",
            "KEL_BAX_REQUESTING_USERS_DATA_FILENAME": "requesting.users",
            "KEL_BAX_LOCKED_USERS_DATA_FILENAME": "locked.users",
            "KEL_BAX_PROJECT_NAME": "Projeto",
            "KEL_BAX_DEFAULT_ENCODING_ALGORITHM": "6",
        }
        unknown = set(settings) - set(values)
        assert not unknown, f"not configuration keys: {unknown}"
        values.update({key: str(value) for key, value in settings.items()})
        (self.data_directory / "Cookies").mkdir(parents=True, exist_ok=True)
        path = self.directory / name
        text = "".join(f"{key}={values[key]}\n" for key in CONFIGURATION_KEYS) + self._store_lines + extra
        path.write_bytes(text.encode("ascii"))
        return path

    def close(self):
        for child in self._children:
            if child.isalive():
                child.close(force=True)


@pytest.fixture
def kelbax(tmp_path):
    instance = KelBax(tmp_path)
    yield instance
    instance.close()


@pytest.fixture
def configured(kelbax):
    kelbax.write_configuration()
    return kelbax


# A row of a table whose judgement reads nothing that differs between the stores: run on the files
# alone, so that the PostgreSQL rows stay few.
FILES_ONLY = pytest.mark.files_only


def pytest_configure(config):
    config.addinivalue_line("markers", "files_only: a row of every_store's tests run on the files alone")


def pytest_collection_modifyitems(config, items):
    dropped = [item for item in items if item.get_closest_marker("files_only") is not None
               and getattr(item, "callspec", None) is not None
               and item.callspec.params.get("every_store") == "postgresql"]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = [item for item in items if item not in dropped]


@pytest.fixture(scope="session")
def store_server():
    """One PostgreSQL server for the run, started by the first test that asks for it."""
    if not available():
        pytest.fail("the PostgreSQL server programs are missing (scripts/install-dependencies)")
    server = PostgresServer()
    # The databases whose tables -P has made.
    server.prepared_databases = set()
    try:
        server.start()
        yield server
    finally:
        server.stop()


@pytest.fixture(scope="session")
def store_database(store_server):
    """One database for the run's tests: each test's sync() empties it before it copies its files in,
    which costs less than half of a new database and its tables."""
    return store_server.database()


@pytest.fixture(params=STORES)
def every_store(request, kelbax):
    """configured, on each store in turn: records go in as files, then sync()."""
    if request.param == "postgresql":
        kelbax.use_postgresql(request.getfixturevalue("store_server"), request.getfixturevalue("store_database"))
    kelbax.write_configuration()
    return kelbax


@pytest.fixture
def mail(monkeypatch, tmp_path):
    directory = tmp_path / "mail"
    directory.mkdir()
    with SmtpCatcher(directory=directory) as catcher:
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1")
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_PORT", str(catcher.port))
        yield catcher


@pytest.fixture
def refusing_relay(monkeypatch, tmp_path):
    """A real SMTP server that refuses every recipient, with kelBax pointed at it."""
    directory = tmp_path / "refusing"
    directory.mkdir()
    with SmtpCatcher(directory=directory, refuse=True) as relay:
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1")
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_PORT", str(relay.port))
        yield relay
