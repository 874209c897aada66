"""The installed tree: cmake --install into a prefix (and under DESTDIR), the manual pages as man
finds them, and a CGI project outside the tree built against the installed vycgi, once through
find_package and once through pkg-config, then run as a web server would run it."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = Path(os.environ["KELBAX_BUILD_DIRECTORY"])
CMAKE = os.environ["KELBAX_CMAKE"]
CC = os.environ["KELBAX_C_COMPILER"]
CONSUMER = Path(__file__).parent / "consumer"
# A sanitizer build's library needs consumers built with the same runtime.
EXTRA_FLAGS = os.environ.get("KELBAX_CONSUMER_FLAGS", "").split()

LAYOUT = (
    "bin/kelBax",
    "bin/html2cgi",
    "sbin/kelBax-setup",
    "lib/cgi-bin/kelBaxAcceptInvite.cgi",
    "lib/cgi-bin/kelBaxSignIn.cgi",
    "include/vycgi.h",
    "lib/libvycgi.a",
    "lib/pkgconfig/vycgi.pc",
    "lib/cmake/vycgi/vycgiConfig.cmake",
    "lib/cmake/vycgi/vycgiConfigVersion.cmake",
    "lib/cmake/vycgi/vycgiTargets.cmake",
    "lib/cmake/vycgi/vycgiHtmlPage.cmake",
    "share/man/man1/kelBax.1",
    "share/man/man1/html2cgi.1",
    "share/man/man3/vycgi.3",
    "share/man/man5/kel-bax.cfg.5",
    "share/man/man7/kelBax-pages.7",
    "share/man/man8/kelBax-setup.8",
    "lib/cgi-bin/kelBaxRegister.cgi",
    "lib/cgi-bin/kelBaxFriendRequests.cgi",
    "share/man/man8/kelBaxRegister.8",
    "lib/cgi-bin/kelBaxAdminAccount.cgi",
    "share/man/man8/kelBaxAdminAccount.cgi.8",
    "lib/cgi-bin/kelBaxForgotPassword.cgi",
    "lib/cgi-bin/kelBaxResetPassword.cgi",
    "share/man/man8/kelBaxForgotPassword.8",
    "lib/cgi-bin/kelBaxAccount.cgi",
    "lib/cgi-bin/kelBaxConfirmEmail.cgi",
    "share/man/man8/kelBaxAccount.8",
    "lib/cgi-bin/kelBaxSessionCheck.cgi",
    "include/kelBaxSession.h",
    "lib/libkelBaxSession.a",
    "lib/pkgconfig/kelBaxSession.pc",
    "share/man/man3/kelBaxSession.3",
)
MAN_PAGES = [p for p in LAYOUT if p.startswith("share/man/")]

CGI_ENVIRONMENT = {
    "PATH": "/usr/bin:/bin",
    "SERVER_SOFTWARE": "test",
    "REQUEST_METHOD": "GET",
    "QUERY_STRING": "name=Ana+Maria",
    "REMOTE_ADDR": "127.0.0.1",
}
# html2cgi prints each line without its line end; only the program's own line has one.
EXPECTED_PAGE = (
    "Content-type: text/html\n\n"
    "<html>"
    "<head><title>Greeting</title></head>"
    "<p class=\"note\">It's 100% done\\</p>"
    "<p>Hello, Ana Maria!</p>\n"
    "<footer>\"The end\"</footer>"
    "</html>"
)


def run(*command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=300, **options)
    assert done.returncode == 0, f"{command}\n{done.stdout}\n{done.stderr}"
    return done


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    directory = tmp_path_factory.mktemp("prefix")
    run(CMAKE, "--install", BUILD, "--prefix", directory)
    return directory


def test_every_file_lands_in_its_usual_place(prefix):
    missing = [p for p in LAYOUT if not (prefix / p).is_file()]
    assert missing == []
    assert os.access(prefix / "bin/kelBax", os.X_OK) and os.access(prefix / "sbin/kelBax-setup", os.X_OK)
    # Never set-user-id to whoever installs: kelBax-setup hands it to the system account.
    assert (prefix / "bin/kelBax").stat().st_mode & 0o6000 == 0
    assert (prefix / "lib/cgi-bin/kelBaxAcceptInvite.cgi").stat().st_mode & 0o6000 == 0


def test_destdir_puts_the_prefix_below_it(tmp_path):
    run(CMAKE, "--install", BUILD, "--prefix", "/opt/kelBax", env={**os.environ, "DESTDIR": str(tmp_path)})
    missing = [p for p in LAYOUT if not (tmp_path / "opt/kelBax" / p).is_file()]
    assert missing == []


@pytest.mark.parametrize("page", MAN_PAGES)
def test_manual_pages_are_clean(prefix, page):
    done = subprocess.run(["groff", "-man", "-z", "-wall", str(prefix / page)], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("name, section, title", [
    ("kelBax", "1", "kelBax - manage the user accounts"),
    ("html2cgi", "1", "html2cgi - turn an HTML page into C output statements"),
    ("kel-bax.cfg", "5", "kel-bax.cfg - configuration file of kelBax"),
    ("vycgi", "3", "vycgi - request"),
    ("kelBax-setup", "8", "kelBax-setup - make an installed kelBax usable by every user of the host"),
    ("kelBax-pages", "7", "kelBax-pages - the web pages of the kelBax account system"),
    ("kelBaxRegister", "8", "kelBaxRegister - web pages for asking for an account and for the friend's answers"),
    ("kelBaxAdminAccount.cgi", "8", "kelBaxAdminAccount.cgi - add, invite and look after accounts from a browser"),
    ("kelBaxSession", "3", "kelBaxSession - which account is signed in"),
])
def test_man_finds_the_pages_of_a_prefix_on_the_path(prefix, name, section, title):
    environment = {**os.environ, "PATH": f"{prefix}/bin:/usr/bin:/bin", "MANPAGER": "cat", "PAGER": "cat",
                   "MANWIDTH": "100", "LC_ALL": "C.UTF-8"}
    environment.pop("MANPATH", None)
    located = run("man", "-w", section, name, env=environment).stdout.strip()
    assert Path(located) == prefix / f"share/man/man{section}/{name}.{section}"
    shown = run("man", section, name, env=environment).stdout
    # man may justify the line and print hyphens as typographic ones.
    assert title in " ".join(shown.replace("\u2010", "-").replace("\u2212", "-").split())


def greeting(program):
    done = subprocess.run([str(program)], env=CGI_ENVIRONMENT, capture_output=True, text=True, timeout=30)
    assert (done.returncode, done.stderr) == (0, "")
    return done.stdout


def test_a_cgi_project_builds_with_find_package(prefix, tmp_path):
    source = tmp_path / "source"
    shutil.copytree(CONSUMER, source)
    build = tmp_path / "build"
    flags = " ".join(EXTRA_FLAGS)
    run(CMAKE, "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_C_COMPILER={CC}",
        f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_EXE_LINKER_FLAGS={flags}", "-DCMAKE_C_FLAGS_INIT=-Wall")
    run(CMAKE, "--build", build)
    assert greeting(build / "greeting.cgi") == EXPECTED_PAGE

    # An edited page is converted again by the next build.
    page = source / "footer.html"
    page.write_text(page.read_text().replace("The end", "Bye"))
    run(CMAKE, "--build", build)
    assert greeting(build / "greeting.cgi") == EXPECTED_PAGE.replace("The end", "Bye")


def test_a_page_html2cgi_refuses_fails_the_build(prefix, tmp_path):
    source = tmp_path / "source"
    shutil.copytree(CONSUMER, source)
    (source / "footer.html").write_text("x" * 1025 + "\n")
    build = tmp_path / "build"
    run(CMAKE, "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_C_COMPILER={CC}")
    done = subprocess.run([CMAKE, "--build", build], capture_output=True, text=True, timeout=300)
    assert done.returncode != 0
    assert "ERRO: linha excede comprimento maximo." in done.stdout + done.stderr


def test_a_cgi_project_builds_with_pkg_config(prefix, tmp_path):
    environment = {**os.environ, "PKG_CONFIG_PATH": f"{prefix}/lib/pkgconfig"}
    environment.pop("PKG_CONFIG_LIBDIR", None)
    cflags = run("pkg-config", "--cflags", "vycgi", env=environment).stdout.split()
    libs = run("pkg-config", "--libs", "vycgi", env=environment).stdout.split()
    html2cgi = run("pkg-config", "--variable=html2cgi", "vycgi", env=environment).stdout.strip()
    assert Path(html2cgi).resolve() == (prefix / "bin/html2cgi").resolve()

    # The statements html2cgi writes, wrapped by hand as a makefile would.
    pages = []
    for page, function in (("page.html", "show_page"), ("footer.html", "vycgi_page_footer")):
        statements = tmp_path / f"{function}.statements"
        assert run(html2cgi, CONSUMER / page, statements).stdout == "Sucesso.\n"
        (tmp_path / f"{function}.h").write_text(f"void {function}(void);\n")
        wrapped = tmp_path / f"{function}.c"
        wrapped.write_text(f"#include <stdio.h>\nvoid {function}(void)\n{{\n{statements.read_text()}}}\n")
        pages.append(wrapped)
    program = tmp_path / "greeting.cgi"
    run(CC, *EXTRA_FLAGS, "-Wall", "-Werror", "-I", tmp_path, *cflags, CONSUMER / "greeting.c", *pages,
        "-o", program, *libs)
    assert greeting(program) == EXPECTED_PAGE


def members_page(prefix, tmp_path):
    """install/tests/consumer/members.c built with what pkg-config says of the installed kelBaxSession."""
    environment = {**os.environ, "PKG_CONFIG_PATH": f"{prefix}/lib/pkgconfig"}
    environment.pop("PKG_CONFIG_LIBDIR", None)
    flags = run("pkg-config", "--cflags", "--libs", "kelBaxSession", env=environment).stdout.split()
    checker = run("pkg-config", "--variable=checker", "kelBaxSession", env=environment).stdout.strip()
    assert Path(checker).resolve() == (prefix / "lib/cgi-bin/kelBaxSessionCheck.cgi").resolve()
    program = tmp_path / "members.cgi"
    run(CC, *EXTRA_FLAGS, "-Wall", "-Werror", f'-DKEL_BAX_SESSION_CHECKER="{checker}"', CONSUMER / "members.c",
        "-o", program, *flags)
    return program


def test_a_members_page_learns_who_is_signed_in_from_the_installed_check(prefix, tmp_path):
    sys.path.insert(0, str(Path(__file__).parents[2] / "tests/pylib"))
    from crypt_support import encode
    data = tmp_path / "data"
    (data / "Cookies").mkdir(parents=True)
    data.chmod(0o700)
    configuration = tmp_path / "kel-bax.cfg"
    configuration.write_text("".join(f"{line}\n" for line in (
        f"KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER={os.getuid()}", f"KEL_BAX_PRIVATE_ROOT_DIRECTORY={tmp_path}/",
        f"KEL_BAX_DATA_DIRECTORY={data}/", f"KEL_BAX_COOKIES_DIRECTORY={data}/Cookies/",
        "KEL_BAX_USERS_DATA_FILENAME=users", "KEL_BAX_INVITED_USERS_DATA_FILENAME=invited.users",
        "KEL_BAX_REQUESTING_USERS_DATA_FILENAME=requesting.users",
        "KEL_BAX_LOCKED_USERS_DATA_FILENAME=locked.users", "KEL_BAX_PROJECT_NAME=Projeto",
        "KEL_BAX_DEFAULT_ENCODING_ALGORITHM=6")), "ascii")
    (data / "users").write_text(f"0:ana.silva:{encode('Admin.Pass1')}:1:Ana Maria Silva:ana@example.org", "ascii")
    (data / "users").chmod(0o600)
    # The test's web server names the scratch configuration; an installed, set-user-id check would
    # read the system's whatever it is given.
    web_server = {"PATH": "/usr/bin:/bin", "SERVER_SOFTWARE": "test", "KEL_BAX_CONFIGURATION": str(configuration)}
    form = "action=sign-in&nickname=ana.silva&password=Admin.Pass1"
    signed_in = subprocess.run(
        [str(prefix / "lib/cgi-bin/kelBaxSignIn.cgi")], input=form, capture_output=True, text=True, timeout=60,
        env={**web_server, "REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/x-www-form-urlencoded",
             "CONTENT_LENGTH": str(len(form)), "REMOTE_ADDR": "127.0.0.1"})
    [cookie] = [line.split(": ", 1)[1].split(";", 1)[0] for line in signed_in.stdout.splitlines()
                if line.startswith("Set-Cookie: kelBaxSession_")]
    program = members_page(prefix, tmp_path)

    def visit(cookie_header, address="127.0.0.1"):
        done = subprocess.run([str(program)], capture_output=True, text=True, timeout=60,
                              env={**web_server, "REQUEST_METHOD": "GET", "REMOTE_ADDR": address,
                                   **({"HTTP_COOKIE": cookie_header} if cookie_header else {})})
        assert (done.returncode, done.stderr) == (0, ""), done
        return done.stdout

    assert visit(f"kelBaxLanguage=pt; {cookie}").endswith("\n\nHello, ana.silva (profile 1).\n")
    for anonymous in (None, "kelBaxSession_ana.silva=" + "A" * 64):
        assert "Status: 303 See Other\nLocation: kelBaxSignIn.cgi\n" in visit(anonymous)
    # From another address the session is refused, and over for its owner too.
    assert "Status: 303 See Other" in visit(cookie, address="127.0.0.2")
    assert "Status: 303 See Other" in visit(cookie)
