"""The start of a run from a copy of kelBax that is root's and set-user-id to root, as kelBax-setup
makes the installed one, on a host where the build's system account does not exist: the run is
privileged whoever starts it, and says that kelBax-setup must run again. Needs root."""

import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

SYSTEM_USER = os.environ.get("KELBAX_SYSTEM_USER", "")
NOBODY = pwd.getpwnam("nobody")

# Found before the arguments are read, so in English whatever the language asked for.
TEXT = "ERROR (#73): kelBax is not set up on this host: run kelBax-setup as root again.\n"


@pytest.fixture
def place():
    # Out of the build tree, whose parents an ordinary user may not be able to pass.
    directory = Path(tempfile.mkdtemp(prefix="kelBax-setuid-", dir="/tmp"))
    directory.chmod(0o755)
    yield directory
    shutil.rmtree(directory, ignore_errors=True)


@pytest.fixture
def set_user_id_copy(place):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv: makes a set-user-id copy of kelBax")
    if os.environ.get("KELBAX_SANITIZED") == "1":
        pytest.skip("the sanitizers' runtime cannot work in a set-user-id process")
    try:
        pwd.getpwnam(SYSTEM_USER)
        pytest.skip(f"the build's system account {SYSTEM_USER} exists on this host")
    except KeyError:
        pass
    if os.statvfs(place).f_flag & os.ST_NOSUID:
        pytest.skip("the scratch directory's file system ignores set-user-id")
    program = place / "kelBax"
    shutil.copyfile(os.environ["KELBAX_BINARY"], program)
    os.chown(program, 0, 0)
    program.chmod(0o4755)
    return program


@pytest.mark.parametrize("caller", ["nobody", "root"])
def test_a_set_user_id_copy_without_its_account_says_setup_must_run_again(set_user_id_copy, place, caller):
    command = [str(set_user_id_copy), "-s", "language=kelBaxPortuguese"]
    if caller == "nobody":
        command = ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", "--",
                   *command]
    # A kel-bax.cfg where the run starts would be taken by a run that is not privileged.
    (place / "kel-bax.cfg").write_text(f"KEL_BAX_DATA_DIRECTORY={place}/\n")
    done = subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=place,
                          env={"PATH": "/usr/bin:/bin"}, start_new_session=True)
    assert (done.returncode, done.stdout, done.stderr) == (73, TEXT, "")
