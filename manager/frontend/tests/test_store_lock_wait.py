"""A run that finds the data files locked by another run says so on standard error after about two
seconds, in its language, waits up to the bound (KEL_BAX_STORE_LOCK_TIMEOUT in these unprivileged
runs) and then ends with 65, having changed nothing; once the other run lets go, it goes on, and
what the other run committed meanwhile survives its own commit."""

import fcntl
import os
import subprocess
import time

import pytest

from conftest import binary, error_line
from crypt_support import encode

NOTICE = {"english": "Waiting for another kelBax run to finish with the data files...\n",
          "portuguese": "Aguardando outra execucao do kelBax terminar com os arquivos de dados...\n"}
BUSY = {"english": "Another kelBax run kept the data files locked for too long",
        "portuguese": "Outra execucao do kelBax manteve os arquivos de dados bloqueados por tempo demais"}


@pytest.fixture
def store(configured):
    configured.add_account(0, "ana.silva", "Segredo.1", 1, "Ana Maria Silva", "ana@x.org")
    configured.add_account(1, "bia.reis", "BiaReis.22", 2, "Bia Souza Reis", "bia@x.org")
    return configured


class HeldLock:
    """The store's lock, held by this process as another kelBax run would hold it."""

    def __init__(self, data_directory, mode=fcntl.LOCK_EX):
        self.descriptor = os.open(data_directory / "kelBaxDataFiles.lock", os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self.descriptor, mode)

    def release(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None


def start(kelbax, *args, lines=(), timeout="3"):
    process = subprocess.Popen([binary(), *args], cwd=kelbax.directory, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                               env={**os.environ, "KEL_BAX_STORE_LOCK_TIMEOUT": timeout})
    process.stdin.write("".join(f"{line}\n" for line in lines).encode("ascii"))
    process.stdin.close()
    process.stdin = None
    return process


@pytest.mark.parametrize("language", ["english", "portuguese"])
@pytest.mark.parametrize("command", [
    ("-p", "user=ana.silva"),  # a change, waiting already at the login that precedes it
    ("-s",),                   # a reader
], ids=["change", "reader"])
def test_run_gives_up_after_the_bound_and_changes_nothing(store, command, language):
    before = {name: (store.data_directory / name).read_bytes() for name in ("users",)}
    held = HeldLock(store.data_directory)
    try:
        process = start(store, *command, f"language={language}",
                        lines=["bia.reis", "BiaReis.22", "Nova.Senha1", "Nova.Senha1"])
        stdout, stderr = process.communicate(timeout=60)
    finally:
        held.release()
    assert process.returncode == 65
    assert stderr.decode() == NOTICE[language]
    assert stdout.decode().endswith(error_line(65, BUSY[language]))
    assert {name: (store.data_directory / name).read_bytes() for name in before} == before


def test_run_goes_on_once_the_other_run_lets_go(store):
    held = HeldLock(store.data_directory)
    try:
        process = start(store, "-p", "user=ana.silva", lines=["bia.reis", "BiaReis.22", "Nova.Senha1", "Nova.Senha1"],
                        timeout="60")
        # The notice is the sign that the run is waiting.
        assert process.stderr.readline().decode() == NOTICE["english"]
    finally:
        held.release()
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == 0, stdout
    assert stdout.decode().endswith("User's password changed successfully.\n")
    assert stderr == b""


def wait_until_blocked_on_lock(process):
    """True once process is queued for an flock held by someone else, as the kernel lists it in
    /proc/locks ("-> FLOCK ... pid ..."); False if it ends first. The minute's bound only guards
    against a hang."""
    pid = f" {process.pid} "
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open("/proc/locks") as locks:
            if any("-> FLOCK" in line and pid in line for line in locks):
                return True
        if process.poll() is not None:
            return False
        time.sleep(0.01)
    return False


TEMPORARY = "Tmp4Caio.Lima.12"


@pytest.mark.parametrize("holder", [fcntl.LOCK_EX, fcntl.LOCK_SH], ids=["behind-a-change", "behind-a-reader"])
@pytest.mark.parametrize("command,lines", [("-t", [TEMPORARY, "Caio.Nova1", "Caio.Nova1"]), ("-j", [TEMPORARY])],
                         ids=["accept", "reject"])
def test_answer_to_an_invitation_keeps_what_was_added_while_it_waited(store, mail, command, lines, holder):
    # Another run holds the lock, exclusively as a change does or shared as a reader does (which lets
    # a run that read before taking its own lock read at once). While the answer waits, the holder
    # writes what a committed invitation of Dora leaves; the answer's commit must keep it.
    store.add_account(2, "caio.lima", None, 3, "Caio Souza Lima", "caio@x.org")
    invitations = store.data_directory / "invited.users"
    invitations.write_text(f"2:{encode(TEMPORARY)}:{int(time.time()) + 3600}\n", "ascii")
    dora_invitation = f"3:{encode('Tmp4Dora.Nunes.1')}:{int(time.time()) + 3600}\n"
    held = HeldLock(store.data_directory, holder)
    try:
        process = start(store, command, "user=caio.lima", lines=lines, timeout="60")
        blocked = wait_until_blocked_on_lock(process)
        dora = store.add_account(3, "dora.nunes", None, 3, "Dora Alves Nunes", "dora@x.org")
        with open(invitations, "a") as appended:
            appended.write(dora_invitation)
    finally:
        held.release()
    stdout, _ = process.communicate(timeout=60)
    assert blocked, stdout
    assert process.returncode == 0, stdout
    users = store.users_lines()
    assert dora in users
    assert invitations.read_text("ascii") == dora_invitation
    caio = [line for line in users if ":caio.lima:" in line]
    if command == "-t":
        assert len(caio) == 1 and caio[0].split(":")[2].startswith("$6$")
    else:
        assert caio == []
    assert [message.rcpt_tos for message in mail.messages()] == [["caio@x.org"]]
