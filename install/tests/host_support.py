"""A host deployment for the tests that run as root: this source tree built and installed into a
scratch prefix, handed over by kelBax-setup to a throwaway system account, and an ordinary user
(nobody) who reaches it only through the installed set-user-id programs.

  skip_unless_root()         skips the calling module where a deployment cannot be made
  Host(base, relay_port)     .install(), .reinstall() (cmake --install again), .setup() (kelBax-setup
                             again), .remove(); .as_nobody(*command, lines=...), .kelbax(*arguments),
                             .kelbax_as_root(*arguments), .nobody_command(*command), .account_ids()
  deployed_host(relay_port)  a context manager: an installed host, removed afterwards
  run(*command)              a command that must succeed
  owner_and_mode(path)       (owner's name, permission bits)
  NOBODY                     the ordinary user's passwd entry
  ANA, BRUNO (+ _ARGUMENTS)  the administrator and an ordinary account: (nickname, password), -C/-a suboptions
"""

import contextlib
import grp
import os
import pwd
import secrets
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

NOBODY = pwd.getpwnam("nobody")

# The administrator who configures a host, and an ordinary account of profile 3.
ANA = ("ana.silva", "senhaDaAna1")
BRUNO = ("bruno.costa", "senhaDoBruno1")
ANA_ARGUMENTS = ("username=Ana Maria Silva", "confirm-username=Ana Maria Silva",
                 "email=ana@example.org", "confirm-email=ana@example.org")
BRUNO_ARGUMENTS = ("username=Bruno Alves Costa", "confirm-username=Bruno Alves Costa",
                   "email=bruno@example.org", "confirm-email=bruno@example.org", "profile=3")


def skip_unless_root():
    if os.geteuid() != 0:
        pytest.skip("needs root: creates a system account and installs kelBax set-user-id",
                    allow_module_level=True)
    for tool in ("useradd", "userdel", "setpriv"):
        if shutil.which(tool) is None:
            pytest.skip(f"needs {tool}", allow_module_level=True)


def run(*command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=600, **options)
    assert done.returncode == 0, f"{command}\n{done.stdout}\n{done.stderr}"
    return done


def owner_and_mode(path: Path):
    status = path.stat()
    return pwd.getpwuid(status.st_uid).pw_name, stat.S_IMODE(status.st_mode)


class Host:
    def __init__(self, base: Path, relay_port: int):
        self.base = base
        self.account = "kbxt" + secrets.token_hex(4)
        self.prefix = base / "prefix"
        self.build = base / "build"
        self.root = self.prefix / "var/lib/kelBax"
        self.data = self.root / "Data"
        self.configuration = self.prefix / "etc/kelBax/kel-bax.cfg"
        self.program = self.prefix / "bin/kelBax"
        self.page = self.prefix / "lib/cgi-bin/kelBaxAcceptInvite.cgi"
        self.sign_in_page = self.prefix / "lib/cgi-bin/kelBaxSignIn.cgi"
        self.register_page = self.prefix / "lib/cgi-bin/kelBaxRegister.cgi"
        self.friend_requests_page = self.prefix / "lib/cgi-bin/kelBaxFriendRequests.cgi"
        self.admin_account_page = self.prefix / "lib/cgi-bin/kelBaxAdminAccount.cgi"
        self.admin_users_page = self.prefix / "lib/cgi-bin/kelBaxAdminUsers.cgi"
        self.account_pages = (self.prefix / "lib/cgi-bin/kelBaxAccount.cgi",
                              self.prefix / "lib/cgi-bin/kelBaxConfirmEmail.cgi")
        self.session_check = self.prefix / "lib/cgi-bin/kelBaxSessionCheck.cgi"
        # The ordinary user's own directory.
        self.home = base / "home"
        self.relay_port = relay_port

    def install(self):
        run(os.environ["KELBAX_CMAKE"], "-S", os.environ["KELBAX_SOURCE_DIRECTORY"], "-B", self.build,
            "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release",
            f"-DCMAKE_INSTALL_PREFIX={self.prefix}", f"-DkelBaxSystemUser={self.account}",
            f"-DkelBaxDefaultRootDirectory={self.root}/", "-DkelBaxAdministratorUid=0",
            "-DkelBaxSmtpRelayHost=127.0.0.1", f"-DkelBaxSmtpRelayPort={self.relay_port}",
            "-DkelBaxSmtpTimeoutSeconds=10")
        run(os.environ["KELBAX_CMAKE"], "--build", self.build, "-j4", "--target", "kelBax", "html2cgi", "vycgi",
            "kelBaxAcceptInviteCgi", "kelBaxSignInCgi", "kelBaxManualPage",
            "kelBaxRegisterCgi", "kelBaxFriendRequestsCgi",
            "kelBaxAdminAccountCgi",
            # The forgotten-password pages.
            "kelBaxForgotPasswordCgi", "kelBaxResetPasswordCgi",
            "kelBaxAdminUsersCgi", "kelBaxAccountCgi", "kelBaxConfirmEmailCgi",
            "kelBaxSessionCheckCgi", "kelBaxSession")
        self.reinstall()
        self.setup()
        self.home.mkdir()
        os.chown(self.home, NOBODY.pw_uid, NOBODY.pw_gid)
        self.home.chmod(0o700)

    def reinstall(self):
        run(os.environ["KELBAX_CMAKE"], "--install", self.build)

    def setup(self):
        return run(self.prefix / "sbin/kelBax-setup")

    def remove(self):
        subprocess.run(["userdel", self.account], capture_output=True)
        try:
            grp.getgrnam(self.account)
            subprocess.run(["groupdel", self.account], capture_output=True)
        except KeyError:
            pass

    def account_ids(self):
        entry = pwd.getpwnam(self.account)
        return entry.pw_uid, entry.pw_gid

    @staticmethod
    def nobody_command(*command):
        return ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
                *[str(c) for c in command]]

    def nobody_environment(self):
        return {"PATH": "/usr/bin:/bin", "HOME": str(self.home)}

    def as_nobody(self, *command, lines=(), cwd=None, env=None):
        # A new session has no terminal: the prompts read standard input.
        return subprocess.run(
            self.nobody_command(*command),
            input="".join(f"{line}\n" for line in lines), capture_output=True, text=True, timeout=60,
            cwd=cwd or self.home, env=env or self.nobody_environment(), start_new_session=True)

    def kelbax(self, *arguments, **options):
        return self.as_nobody(self.program, *arguments, **options)

    def kelbax_as_root(self, *arguments, lines=()):
        return subprocess.run([str(self.program), *arguments], input="".join(f"{l}\n" for l in lines),
                              capture_output=True, text=True, timeout=60, cwd=self.base,
                              env={"PATH": "/usr/bin:/bin"}, start_new_session=True)


@contextlib.contextmanager
def deployed_host(relay_port):
    base = Path(tempfile.mkdtemp(prefix="kelBax-host-", dir="/tmp"))
    # Every user must reach the installed program.
    base.chmod(0o755)
    instance = Host(base, relay_port)
    try:
        instance.install()
        yield instance
    finally:
        instance.remove()
        shutil.rmtree(base, ignore_errors=True)
