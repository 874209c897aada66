"""The C test CGI program behind a real lighttpd on a free loopback port, driven with curl."""

import grp
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import time

import pytest

from clock_support import program_time
from server_process import LIGHTTPD, LighttpdServer

PROGRAM = os.environ.get("VYCGI_TEST_PROGRAM", "")
CONTACT = os.environ.get("VYCGI_CONTACT_ADDRESS", "webmaster@localhost")
MAXIMUM_BODY_SIZE = int(os.environ.get("VYCGI_MAXIMUM_BODY_SIZE", "16777216"))
MAXIMUM_FORM_FIELDS = int(os.environ.get("VYCGI_MAXIMUM_FORM_FIELDS", "10000"))
SESSION_ATTRIBUTES = " HttpOnly; SameSite=Lax"
ALPHABET = re.compile(r"^[A-Za-z0-9]{64}$")
DATE = re.compile(r"^(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} "
                  r"\d\d:\d\d:\d\d GMT$")


def server_account():
    """lighttpd started by root hands the CGI programs to an unprivileged account."""
    if os.geteuid() != 0:
        return None
    try:
        account = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return account.pw_name, grp.getgrgid(account.pw_gid).gr_name, account.pw_uid, account.pw_gid


class Server(LighttpdServer):
    def __init__(self, root):
        self.root = root
        self.docroot = os.path.join(root, "www")
        self.sessions = os.path.join(root, "sessions")
        self.logs = os.path.join(root, "logs")

    def start(self):
        for directory in (self.docroot, self.sessions, self.logs):
            os.mkdir(directory)
        os.chmod(self.root, 0o755)
        os.chmod(self.docroot, 0o755)
        program = os.path.join(self.docroot, "test.cgi")
        shutil.copy(PROGRAM, program)
        os.chmod(program, 0o755)
        account = server_account()
        extra = []
        if account is not None:
            for directory in (self.sessions, self.logs):
                os.chown(directory, account[2], account[3])
            extra = [f'server.username = "{account[0]}"', f'server.groupname = "{account[1]}"']
        super().start({"VYCGI_TEST_SESSIONS": self.sessions}, extra)

    def session_file(self, name):
        return os.path.join(self.sessions, name)


@pytest.fixture(scope="module")
def server():
    assert PROGRAM and os.access(PROGRAM, os.X_OK), "VYCGI_TEST_PROGRAM must name the built test CGI"
    assert os.access(LIGHTTPD, os.X_OK), "lighttpd is not installed"
    root = tempfile.mkdtemp(prefix="vycgi-web-")
    running = Server(root)
    try:
        running.start()
        yield running
        running.stop()
        # lighttpd logs what the CGI wrote to its standard error, sanitizer reports included.
        assert "Sanitizer" not in running.error_log(), running.error_log()
    finally:
        running.stop()
        shutil.rmtree(root, ignore_errors=True)


class Response:
    def __init__(self, raw):
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        self.headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]

    def header(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode("utf-8")


def curl(server, query="", *options, interface=None):
    command = ["curl", "-sS", "-i", "--noproxy", "*", "--max-time", "30"]
    if interface is not None:
        command += ["--interface", interface]
    command += list(options)
    command.append(f"http://127.0.0.1:{server.port}/test.cgi" + (f"?{query}" if query else ""))
    completed = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert completed.returncode == 0, completed.stderr.decode(errors="replace")
    response = Response(completed.stdout)
    assert response.status == 200, server.error_log()
    return response


def fields(response):
    return re.findall(r"^field \[(.*?)\]=\[(.*?)\]$", response.text, re.M | re.S)


def cookie_of(response, name):
    """The value and the attributes of the Set-Cookie line for name."""
    lines = [line for line in response.header("Set-Cookie") if line.startswith(name + "=")]
    assert len(lines) == 1, response.headers
    value, _, attributes = lines[0][len(name) + 1:].partition(";")
    return value, attributes


def create(server, name, lifetime, *options):
    response = curl(server, f"action=create&cookie={name}&lifetime={lifetime}", *options)
    assert response.text == "create=0\n", server.error_log()
    value, _ = cookie_of(response, name)
    assert ALPHABET.match(value), value
    return value


def check(server, name, value=None, interface=None):
    options = ["-H", f"Cookie: {name}={value}"] if value is not None else []
    return curl(server, f"action=check&cookie={name}", *options, interface=interface).text


def read_session(server, name):
    with open(server.session_file(name), "rb") as session:
        content = session.read()
    (expiry,) = struct.unpack("=i", content[:4])
    return expiry, content[4:69], content[69:]


def test_get_form_keeps_order_repeats_and_decodes(server):
    query = "action=show&a=1&b=x%41+y&a=3&d=%2B%26%3D"
    response = curl(server, query)
    assert response.header("Content-type") == ["text/plain"]
    assert "method=GET\n" in response.text
    # The server may normalise escapes of the query; the length is that of what the program got.
    (received,) = re.findall(r"^query=(.*)$", response.text, re.M)
    assert f"length={len(received)}\n" in response.text
    assert fields(response) == [("action", "show"), ("a", "1"), ("b", "xA y"), ("a", "3"),
                                ("d", "+&=")]


def test_post_form_is_read_from_the_body(server):
    body = "action=show&name=Jo%C3%A3o+da+Silva&a=1&a=2&empty=&text=line%0D%0Aend"
    response = curl(server, "ignored=1", "--data", body)
    assert "method=POST\n" in response.text
    assert f"length={len(body)}\n" in response.text
    assert fields(response) == [("action", "show"), ("name", "Jo\u00e3o da Silva"), ("a", "1"), ("a", "2"),
                                ("empty", ""), ("text", "line\r\nend")]


def test_cookies_come_last_first_and_undecoded(server):
    response = curl(server, "action=show", "-H", "Cookie: s=abc; t=d%20f; s=second")
    cookies = re.findall(r"^cookie \[(.*?)\]=\[(.*?)\]$", response.text, re.M)
    assert cookies == [("s", "second"), ("t", "d%20f"), ("s", "abc")]
    assert "cookies end=17\n" in response.text
    assert "remote=127.0.0.1\n" in response.text


def test_wrong_content_type_gets_the_library_error_page(server):
    response = curl(server, "", "--data", "action=show", "-H", "Content-Type: text/plain")
    assert response.header("Content-type") == ["text/html"]
    assert response.text == (
        "<html>\n"
        "  <head>\n"
        "    <title>VY CGI - Erro</title>\n"
        "  </head>\n"
        "  <body>\n"
        "    <center>\n"
        "Erro na Biblioteca de ajuda na implementa&ccedil;&atilde;o VYCGI <br><br>\n"
        "    </center>\n"
        "Fun&ccedil;&atilde;o: vyCgiInitialize<br>\n"
        "Biblioteca VYCGI - Tipo de conte&uacute;do &eacute; inv&aacute;lido (ERRO = 5) <br>\n"
        f'Envie uma mensagem para <a href="mailto:{CONTACT}">{CONTACT}</a> <br>\n'
        '<hr width="100%" noshade> <br><br>\n'
        "  </body>\n"
        "</html>\n")


def test_program_error_page(server):
    response = curl(server, "action=errorpage")
    assert response.header("Content-type") == ["text/html"]
    assert response.text == (
        "<html>\n"
        "  <head>\n"
        "    <title>\n"
        "      Erro de teste\n"
        "    </title>\n"
        "  </head>\n"
        "  <body>\n"
        '    <center><strong><font size="+1">Erro de teste<br><br></font></strong></center>\n'
        '      <table align="center" border="0">\n'
        "      <tr><td>Biblioteca VYCGI - Campo do formul&aacute;rio n&atilde;o encontrado</td></tr>\n"
        "</table>\n"
        "  </body>\n"
        "</html>\n")


def test_session_is_created_checked_and_lost_to_another_address(server):
    before = program_time()
    value = create(server, "login", 600)
    after = program_time()

    expiry, stored, address = read_session(server, "login")
    assert before + 600 <= expiry <= after + 600
    assert stored == value.encode() + b"\0"
    assert address == b"127.0.0.1\0"
    assert stat.S_IMODE(os.stat(server.session_file("login")).st_mode) == 0o600

    assert check(server, "login", value) == "check=0\n"
    assert check(server, "login", value) == "check=0\n"
    assert check(server, "login", value, interface="127.0.0.2") == "check=21\n"
    assert not os.path.exists(server.session_file("login"))
    assert check(server, "login", value) == "check=3\n"


def test_check_without_the_cookie_leaves_the_session(server):
    create(server, "kept", 600)
    assert check(server, "kept") == "check=16\n"
    assert os.path.exists(server.session_file("kept"))


def test_expired_session_fails_and_is_removed(server):
    value = create(server, "brief", 1)
    expiry, _, _ = read_session(server, "brief")
    while time.time() < expiry + 1.05:
        time.sleep(0.1)
    assert check(server, "brief", value) == "check=21\n"
    assert not os.path.exists(server.session_file("brief"))


def test_destroyed_session_repeats_its_value_and_no_longer_checks(server):
    value = create(server, "ended", 600)
    response = curl(server, "action=destroy&cookie=ended", "-H", f"Cookie: ended={value}")
    assert response.text == "destroy=0\n"
    assert cookie_of(response, "ended") == (value, "")
    assert not os.path.exists(server.session_file("ended"))
    assert check(server, "ended", value) == "check=3\n"


@pytest.mark.parametrize("agent, separator", [
    ("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", " expires "),
    ("Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0", " expires="),
    ("Lynx/2.8.9rel.1 libwww-FM/2.14 MSIE", " expires="),
])
def test_expiry_attribute_follows_the_browser(server, agent, separator):
    response = curl(server, "action=create&cookie=agent&lifetime=3600", "-A", agent)
    assert response.text == "create=0\n"
    value, attributes = cookie_of(response, "agent")
    assert ALPHABET.match(value), value
    expiry, _, rest = attributes.partition(";")
    assert expiry.startswith(separator), attributes
    assert DATE.match(expiry[len(separator):]), attributes
    assert rest == SESSION_ATTRIBUTES, attributes


def test_session_cookie_is_kept_from_scripts_and_other_sites(server):
    response = curl(server, "action=create&cookie=plain&lifetime=0")
    assert response.text == "create=0\n"
    _, attributes = cookie_of(response, "plain")
    # Secure only when the request came over HTTPS.
    assert attributes == SESSION_ATTRIBUTES


def test_wrong_value_does_not_end_the_session(server):
    value = create(server, "guarded", 600)
    wrong = ("B" if value[0] == "A" else "A") + value[1:]
    assert check(server, "guarded", wrong) == "check=21\n"
    assert os.path.exists(server.session_file("guarded"))
    assert check(server, "guarded", value) == "check=0\n"


def library_error_line(code, text):
    return f"{text} (ERRO = {code}) <br>\n"


@pytest.mark.parametrize("case", ["body", "fields"])
def test_requests_above_the_maximums_get_the_library_error_page(server, case, tmp_path):
    if case == "body":
        # Empty fields, the cheapest to send and once the dearest to parse.
        data = b"a=&" * (MAXIMUM_BODY_SIZE // 3 + 1)
        expected = library_error_line(23, "Biblioteca VYCGI - Comprimento do conte&uacute;do excede o m&aacute;ximo")
    else:
        data = b"a=1&" * (MAXIMUM_FORM_FIELDS + 1)
        expected = library_error_line(
            24, "Biblioteca VYCGI - N&uacute;mero de campos do formul&aacute;rio excede o m&aacute;ximo")
    body = tmp_path / "body"
    body.write_bytes(data)
    # No "Expect: 100-continue", whose interim response would come first.
    response = curl(server, "", "--data-binary", f"@{body}", "-H", "Expect:")
    assert response.header("Content-type") == ["text/html"]
    assert "Fun&ccedil;&atilde;o: vyCgiInitialize<br>\n" in response.text
    assert expected in response.text, response.text
