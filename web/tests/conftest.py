"""The invitation page behind a real lighttpd on a free loopback port, with a scratch system of its
own: a configuration file, the administrator's account, the real kelBax and a real SMTP server.

The web server runs the page as the user who runs the tests, who owns the scratch data, as the
installed page runs as the account that owns the installed data; KEL_BAX_CONFIGURATION, set by the
server, points the unprivileged page at the scratch configuration.

Fixtures
  site     (module) a Site: .invite(name, email) -> Invitation(nickname, temporary_password, link)
           with .url(link) the link on this server, .kelbax(*arguments, lines=[...]), .data_file(name),
           .mail.messages(), .error_log()
  refusing_site  a Site of its own whose page reaches a relay that refuses every recipient (.invite
           still mails through an accepting one)
  browser  (module) the answerInvitation.mjs driver, beside playwright-core
  drive    (module) drive(steps, locale="en-US") -> the list of step reports of browser/drive.mjs, which
           documents the steps; screenshots go to SCREENSHOTS (the build tree's web-screenshots)
  audited_site  a Site of its own whose lighttpd, and so the page, sends its audit records to
           .log, an audit_support.AuditLog (root only: skipped otherwise)
  guarded  (module) a Site served by nginx on .port with /private/ (GUARDED_NOTES in notes.txt)
           guarded by the session check, and by lighttpd in front of it on .front_port
The page waits the built failed-login delay: no shorter one is passed to it.
"""

import fcntl
import http.client
import json
import os
import shutil
import subprocess
import tempfile
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

import pytest

from audit_support import AuditLog, can_catch_records
from crypt_support import encode
from server_process import FCGIWRAP, LIGHTTPD, NGINX, LighttpdServer, NginxServer
from smtp_catcher import SmtpCatcher

KELBAX = os.environ.get("KELBAX_BINARY", "")
PAGE = os.environ.get("KELBAX_PAGE", "")
SIGN_IN_PAGE = os.environ.get("KELBAX_SIGN_IN_PAGE", "")
ADMINISTRATOR_UID = os.environ.get("KELBAX_ADMINISTRATOR_UID", "0")
ADMINISTRATOR = ("ana.silva", "Admin.Pass1")
LINK_PATH = "CGIs/kelBaxAcceptInvite.cgi"
# Every built page, ":"-separated: each is served from CGIs/ under its own name.
WEB_PAGES = [page for page in os.environ.get("KELBAX_WEB_PAGES", "").split(":") if page]
CHROMIUM = os.environ.get("KELBAX_CHROMIUM", "/usr/bin/chromium")
NODE = shutil.which("node")
NPM = shutil.which("npm")
BROWSER_SOURCES = Path(__file__).parent / "browser"
NODE_DIRECTORY = Path(os.environ.get("KELBAX_NODE_DIRECTORY", ""))
SCREENSHOTS = Path(os.environ.get("KELBAX_SCREENSHOTS", ""))


@dataclass
class Invitation:
    nickname: str
    temporary_password: str
    link: str


@dataclass
class Result:
    status: int
    stdout: str


class Site(LighttpdServer):
    def __init__(self, root: Path, mail: SmtpCatcher):
        self.root = root
        self.mail = mail
        self.data = root / "data"
        self.docroot = root / "www"
        self.logs = root / "logs"
        self.configuration = root / "kel-bax.cfg"

    def prepare(self):
        (self.data / "Cookies").mkdir(parents=True)
        self.data.chmod(0o700)
        self.logs.mkdir()
        lines = [
            f"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER={ADMINISTRATOR_UID}",
            f"KEL_BAX_PRIVATE_ROOT_DIRECTORY={self.root}/",
            f"KEL_BAX_DATA_DIRECTORY={self.data}/",
            f"KEL_BAX_COOKIES_DIRECTORY={self.data}/Cookies/",
            "KEL_BAX_USERS_DATA_FILENAME=users",
            "KEL_BAX_INVITED_USERS_DATA_FILENAME=invited.users",
            "KEL_BAX_REQUESTING_USERS_DATA_FILENAME=requesting.users",
            "KEL_BAX_LOCKED_USERS_DATA_FILENAME=locked.users",
            "KEL_BAX_PROJECT_NAME=Projeto",
            "KEL_BAX_DEFAULT_ENCODING_ALGORITHM=6",
        ]
        self.configuration.write_text("\n".join(lines) + "\n", "ascii")
        encoded = encode(ADMINISTRATOR[1])
        users = self.data / "users"
        users.write_text(f"0:{ADMINISTRATOR[0]}:{encoded}:1:Ana Maria Silva:ana@example.org", "ascii")
        users.chmod(0o600)
        # The page where the mail's link points to, whatever the base URL's path.
        program = self.docroot / LINK_PATH
        program.parent.mkdir(parents=True)
        shutil.copy(PAGE, program)
        program.chmod(0o755)
        for page in [SIGN_IN_PAGE, *WEB_PAGES]:
            if page and not (program.parent / Path(page).name).exists():
                shutil.copy(page, program.parent / Path(page).name)
                (program.parent / Path(page).name).chmod(0o755)

    def start(self, wrapper=None, relay=None):
        """wrapper(program, *arguments) -> the command line that runs lighttpd (None: as it is);
        relay: the SmtpCatcher the page mails through (None: self.mail)."""
        super().start({
            "KEL_BAX_CONFIGURATION": str(self.configuration),
            "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1",
            "KEL_BAX_SMTP_RELAY_PORT": str((relay or self.mail).port),
            "KEL_BAX_SMTP_TIMEOUT": "10",
        }, wrapper=wrapper)

    def kelbax(self, *arguments, lines=()) -> Result:
        # A new session has no terminal: the prompts read standard input.
        done = subprocess.run([KELBAX, *arguments, f"configuration={self.configuration}"],
                              input="".join(f"{line}\n" for line in lines), capture_output=True, text=True,
                              timeout=60, cwd=self.root, start_new_session=True,
                              env={**os.environ, "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1",
                                   "KEL_BAX_SMTP_RELAY_PORT": str(self.mail.port)})
        assert done.stderr == "", done.stderr
        return Result(done.returncode, done.stdout)

    def invite(self, name: str, email: str) -> Invitation:
        before = len(self.mail.messages())
        done = self.kelbax("-i", f"username={name}", f"confirm-username={name}", f"email={email}",
                           f"confirm-email={email}", "profile=3", lines=ADMINISTRATOR)
        assert done.status == 0, done.stdout
        nickname = done.stdout.strip().rsplit(" ", 1)[-1].rstrip(".")
        messages = self.mail.messages()
        assert len(messages) == before + 1
        body = messages[-1].parsed.get_body().get_content()
        temporary = body.split("Your temp password is ", 1)[1].split()[0]
        link = body.rstrip().rsplit("\n", 1)[-1]
        assert link.endswith(f"{LINK_PATH}?user={nickname}"), link
        return Invitation(nickname, temporary, link)

    def url(self, link: str) -> str:
        """The mail's link on this server: its path and query, the host and port of lighttpd."""
        parts = urllib.parse.urlsplit(link)
        assert parts.path.endswith("/" + LINK_PATH), link
        return f"http://127.0.0.1:{self.port}/{LINK_PATH}?{parts.query}"

    def data_file(self, name: str) -> bytes:
        path = self.data / name
        return path.read_bytes() if path.exists() else b""

    def snapshot(self):
        # The failed-login counts are the throttle's, not the accounts' data.
        return {path.name: path.read_bytes() for path in self.data.iterdir()
                if path.is_file() and path.name != "failed-logins.users"}


@pytest.fixture(scope="module")
def site():
    assert KELBAX and os.access(KELBAX, os.X_OK), "KELBAX_BINARY must name the built kelBax"
    assert PAGE and os.access(PAGE, os.X_OK), "KELBAX_PAGE must name the built kelBaxAcceptInvite.cgi"
    assert os.access(LIGHTTPD, os.X_OK), "lighttpd is not installed"
    root = Path(tempfile.mkdtemp(prefix="kelBax-page-"))
    (root / "mail").mkdir()
    try:
        with SmtpCatcher(directory=root / "mail") as mail:
            running = Site(root, mail)
            running.prepare()
            running.start()
            try:
                yield running
            finally:
                running.stop()
            # lighttpd logs what the page wrote to its standard error, sanitizer reports included.
            assert "Sanitizer" not in running.error_log(), running.error_log()
            assert "runtime error" not in running.error_log(), running.error_log()
    finally:
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def refusing_site(tmp_path):
    root = tmp_path / "site"
    root.mkdir()
    (root / "mail").mkdir()
    (root / "refused").mkdir()
    with SmtpCatcher(directory=root / "mail") as mail, \
            SmtpCatcher(directory=root / "refused", refuse=True) as refusing:
        running = Site(root, mail)
        running.prepare()
        running.refusing = refusing
        try:
            running.start(relay=refusing)
            yield running
        finally:
            running.stop()
        assert "Sanitizer" not in running.error_log(), running.error_log()


@pytest.fixture
def audited_site(tmp_path):
    reason = can_catch_records()
    if reason:
        pytest.skip(reason)
    root = tmp_path / "site"
    root.mkdir()
    (root / "mail").mkdir()
    with SmtpCatcher(directory=root / "mail") as mail:
        running = Site(root, mail)
        running.prepare()
        running.log = AuditLog(tmp_path / "audit")
        try:
            running.start(wrapper=running.log.command)
            yield running
        finally:
            running.stop()
            running.log.close()
        assert "Sanitizer" not in running.error_log(), running.error_log()


@pytest.fixture(scope="module")
def browser_scripts():
    """The build tree's folder of playwright-core, installed once from the committed lock file, and
    the driver scripts beside it."""
    if NODE is None or NPM is None:
        pytest.skip("node and npm are not installed (scripts/install-dependencies brings them)")
    if not os.access(CHROMIUM, os.X_OK):
        pytest.skip(f"{CHROMIUM} is not installed (scripts/install-dependencies brings chromium)")
    assert NODE_DIRECTORY.is_absolute() and SCREENSHOTS.is_absolute(), "KELBAX_NODE_DIRECTORY, KELBAX_SCREENSHOTS"
    NODE_DIRECTORY.mkdir(parents=True, exist_ok=True)
    # Browser test modules run in parallel: one installs, the others wait for it.
    with open(NODE_DIRECTORY / ".install.lock", "w") as lock_file:
        fcntl.flock(lock_file, fcntl.LOCK_EX)
        lock = (BROWSER_SOURCES / "package-lock.json").read_bytes()
        installed = NODE_DIRECTORY / "node_modules" / ".package-lock.json"
        if not installed.exists() or (NODE_DIRECTORY / "package-lock.json").read_bytes() != lock:
            for name in ("package.json", "package-lock.json"):
                shutil.copy(BROWSER_SOURCES / name, NODE_DIRECTORY / name)
            done = subprocess.run([NPM, "ci", "--no-audit", "--no-fund", "--ignore-scripts"], cwd=NODE_DIRECTORY,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
            assert done.returncode == 0, done.stdout + done.stderr
        for script in BROWSER_SOURCES.glob("*.mjs"):
            shutil.copy(script, NODE_DIRECTORY / script.name)
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    return NODE_DIRECTORY


@pytest.fixture(scope="module")
def browser(browser_scripts):
    return browser_scripts / "answerInvitation.mjs"


@pytest.fixture(scope="module")
def drive(browser_scripts):
    def run(steps, locale="en-US", timeout=180):
        done = subprocess.run([NODE, str(browser_scripts / "drive.mjs"), json.dumps({"locale": locale, "steps": steps})],
                              cwd=browser_scripts, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, env={**os.environ, "KELBAX_CHROMIUM": CHROMIUM})
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)["steps"]
    return run


def http_request(site, method, path, body=None, headers=None, client="127.0.0.1", port=None, timeout=30):
    """(status, lower-cased headers, page) of one request from the loopback address client; body is
    a form's fields, sent URL-encoded."""
    connection = http.client.HTTPConnection("127.0.0.1", port or site.port, timeout=timeout,
                                            source_address=(client, 0))
    headers = dict(headers or {})
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
        body = urllib.parse.urlencode(body)
    try:
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return (response.status, {k.lower(): v for k, v in response.getheaders()},
                response.read().decode("utf-8"))
    finally:
        connection.close()


def pytest_terminal_summary(terminalreporter):
    directory = os.environ.get("KELBAX_SCREENSHOTS", "")
    if directory and os.path.isdir(directory):
        shots = sorted(name for name in os.listdir(directory) if name.endswith(".png"))
        if shots:
            terminalreporter.write_line(f"screenshots of the invitation pages: {directory}/")
            for name in shots:
                terminalreporter.write_line(f"  {name}")


GUARDED_NOTES = "Only for the project's members.\n"
# What the README shows, with this run's paths: the check is an internal location, and the
# protected location passes who is signed in on to what it serves.
GUARD_LINES = [
    "location /private/ {",
    "  auth_request /kelBaxSessionCheck;",
    "  auth_request_set $kelbax_user $upstream_http_x_remote_user;",
    "  auth_request_set $kelbax_profile $upstream_http_x_remote_profile;",
    "  add_header X-Signed-In-As $kelbax_user;",
    "  add_header X-Signed-In-Profile $kelbax_profile;",
    # Or a browser signed out since shows the files from its cache.
    '  add_header Cache-Control "no-store";',
    "}",
    "location = /kelBaxSessionCheck {",
    "  internal;",
    "  fastcgi_pass_request_body off;",
    "{fastcgi}",
    "}",
]


@pytest.fixture(scope="module")
def guarded():
    """A Site whose data nginx serves on .port, the sign-in page under /CGIs/ and /private/ guarded
    by the session check, and lighttpd on .front_port, which proxies /private/ to that nginx over a
    Unix socket; both stopped at the end."""
    for program in (NGINX, FCGIWRAP):
        assert os.access(program, os.X_OK), f"{program} is not installed"
    root = Path(tempfile.mkdtemp(prefix="kelBax-guard-"))
    (root / "mail").mkdir()
    try:
        with SmtpCatcher(directory=root / "mail") as mail:
            site = Site(root, mail)
            site.prepare()
            (site.docroot / "private").mkdir()
            (site.docroot / "private" / "notes.txt").write_text(GUARDED_NOTES)
            server = NginxServer()
            server.root, server.docroot, server.logs = root, site.docroot, site.logs
            environment = {"KEL_BAX_CONFIGURATION": str(site.configuration),
                           "KEL_BAX_SMTP_RELAY_HOST": "127.0.0.1", "KEL_BAX_SMTP_RELAY_PORT": str(mail.port)}
            check = site.docroot / "CGIs" / "kelBaxSessionCheck.cgi"
            lines = []
            for line in GUARD_LINES:
                if line == "{fastcgi}":
                    lines += ["  " + l for l in server.fastcgi_lines(environment, script=str(check))]
                else:
                    lines.append(line)
            # What lighttpd proxies to: its forwarded client address is believed from this socket only.
            front_socket = root / "nginx.socket"
            lines += [f"listen unix:{front_socket};", "set_real_ip_from unix:;", "real_ip_header X-Forwarded-For;"]
            server.start(environment, lines)
            site.port = server.port
            front = LighttpdServer()
            front.root, front.docroot, front.logs = root, site.docroot, site.logs
            try:
                front.start(environment, extra_lines=[
                    'server.modules += ("mod_proxy")',
                    '$HTTP["url"] =^ "/private/" {',
                    f'  proxy.server = ("" => (("host" => "{front_socket}")))',
                    '}'])
                site.front_port = front.port
                yield site
            finally:
                front.stop()
                server.stop()
            log = server.error_log() + front.error_log()
            assert "Sanitizer" not in log and "runtime error" not in log, log
    finally:
        shutil.rmtree(root, ignore_errors=True)
