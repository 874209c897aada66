"""-N: the terminal mode, driven in a real terminal (a private tmux server) and on a pseudo-terminal."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pexpect
import pytest

from conftest import binary, error_line

# capture-pane may give the line-drawing characters either as the terminal's alternate-charset
# letters or as Unicode box characters.
BOX = str.maketrans("─│┌┐└┘", "qxlkmj")
LINES, COLUMNS = 24, 80
# A key the bordered screen never shows.
MARKER = "Z"


def wait_for(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    pytest.fail(f"gave up waiting for {what}")


class Terminal:
    """One tmux server of its own (socket in a short private directory: socket paths are limited to about
    a hundred bytes) with one 80x24 pane that runs
    kelBax through a small script. The script waits until the pane's output is being recorded, runs
    kelBax, then records the terminal settings and the exit status and stays alive, so the pane can
    still be inspected after kelBax has ended."""

    def __init__(self, directory):
        self.directory = directory
        self.socket_directory = Path(tempfile.mkdtemp(prefix="kelBax-tmux-"))
        self.socket = self.socket_directory / "socket"
        self.environment = {key: value for key, value in os.environ.items() if not key.startswith("TMUX")}
        configuration = directory / "tmux.conf"
        configuration.write_text("set -g default-terminal screen\n")
        self.base = ["tmux", "-S", str(self.socket), "-f", str(configuration)]

    def tmux(self, *arguments):
        return subprocess.run([*self.base, *arguments], env=self.environment, capture_output=True, text=True,
                              timeout=30, check=True).stdout

    def start(self, *arguments):
        d = self.directory
        command = " ".join(shlex.quote(str(a)) for a in [binary(), *arguments])
        script = d / "run.sh"
        script.write_text(
            f"cd {shlex.quote(str(d))}\n"
            "while [ ! -e go ]; do sleep 0.05; done\n"
            f"{command} 2>stderr\n"
            "echo $? >status.part\n"
            "stty -a >stty\n"
            "mv status.part status\n"
            "exec sleep 600\n"
        )
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(LINES), f"sh {shlex.quote(str(script))}")
        self.tmux("pipe-pane", "-o", f"cat >{shlex.quote(str(d / 'output'))}")
        (d / "go").touch()

    def screen(self):
        return [line.translate(BOX) for line in self.tmux("capture-pane", "-p").split("\n")[:LINES]]

    def send(self, *keys):
        self.tmux("send-keys", *keys)

    def status(self):
        path = self.directory / "status"
        return int(path.read_text()) if path.exists() else None

    def output(self):
        path = self.directory / "output"
        return path.read_bytes() if path.exists() else b""

    def stop(self):
        try:
            subprocess.run([*self.base, "kill-server"], env=self.environment, capture_output=True, timeout=30)
        finally:
            shutil.rmtree(self.socket_directory, ignore_errors=True)


@pytest.fixture
def terminal(kelbax):
    instance = Terminal(kelbax.directory)
    try:
        yield instance
    finally:
        instance.stop()


def bordered_screen():
    inner = ["x" + " " * (COLUMNS - 2) + "x"] * (LINES - 2)
    return ["l" + "q" * (COLUMNS - 2) + "k", *inner, "m" + "q" * (COLUMNS - 2) + "j"]


@pytest.mark.parametrize(
    "arguments,hint",
    [
        (["user=ana.silva"], b"Press F1 to exit."),
        (["user=ana.silva", "language=english"], b"Press F1 to exit."),
        (["user=ana.silva", "language=klingon"], b"Press F1 to exit."),
        (["language=portuguese", "user=ana.silva"], b"Pressione F1 para sair."),
    ],
)
def test_border_over_the_whole_terminal_until_f1(terminal, arguments, hint):
    terminal.start("-N", *arguments)
    wait_for(lambda: terminal.screen() == bordered_screen(), "the bordered window")
    # The hint went out first; the window, as large as the terminal, covers it.
    output = wait_for(lambda: (lambda text: text if b"mqqqq" in text else None)(terminal.output()), "the output")
    assert hint in output
    assert output.index(hint) < output.index(b"lqqqq")

    # Other keys are read and dropped (curses echoes them near the top left corner, over the border).
    # A last key of its own shows when all of them have been read: curses echoes it only once the
    # run has read past the others, and only while the window is up.
    terminal.send("x", "F2", "Enter", "q", "Space", MARKER)
    wait_for(lambda: terminal.status() is not None or any(MARKER in line for line in terminal.screen()[:2]),
             "the marker key's echo")
    assert terminal.status() is None
    assert terminal.screen()[2:] == bordered_screen()[2:]

    terminal.send("F1")
    assert wait_for(lambda: terminal.status() is not None, "the end of the run") and terminal.status() == 0
    assert (terminal.directory / "stderr").read_text() == ""
    # Back in normal mode: line editing and echo again, the screen as it was before.
    settings = (terminal.directory / "stty").read_text().split()
    assert "icanon" in settings and "echo" in settings
    assert all("qqqq" not in line for line in terminal.screen())


def test_missing_user_is_refused_before_the_screen_changes(terminal):
    terminal.start("-N", "language=portuguese")
    wait_for(lambda: terminal.status() is not None, "the end of the run")
    assert terminal.status() == 24
    assert terminal.screen()[0] == error_line(24, "Numero insuficiente de argumentos").rstrip("\n")


def test_on_a_pseudo_terminal(kelbax):
    child = kelbax.spawn("-N", "user=ana", env={**os.environ, "TERM": "xterm"})
    child.expect_exact("Press F1 to exit.")
    child.expect_exact("mq")  # the bottom border is being drawn
    child.send("abc")
    child.send("\x1bOP")  # F1 on an xterm
    done = kelbax.finish(child)
    assert done.status == 0


def test_without_a_terminal(kelbax):
    done = kelbax.run("-N", "user=ana")
    assert (done.status, done.stdout) == (28, error_line(28, "Incorrect environment"))


def test_run_ends_when_the_terminal_goes_away(kelbax):
    # With the hangup signal ignored, only the end of input tells the mode that F1 can never come.
    command = " ".join(shlex.quote(a) for a in [binary(), "-N", "user=ana"])
    child = pexpect.spawn("/bin/sh", ["-c", f"trap '' HUP; exec {command}"], cwd=str(kelbax.directory),
                          env={**os.environ, "TERM": "xterm"}, encoding="utf-8", timeout=30)
    reaped = []

    def ended():
        finished, status = os.waitpid(child.pid, os.WNOHANG)
        if finished:
            reaped.append(os.waitstatus_to_exitcode(status))
        return reaped

    try:
        child.expect_exact("mq")
        os.close(child.child_fd)  # the terminal's master side: input ends for kelBax
        assert wait_for(ended, "the end of the run") == [0]
    finally:
        if not reaped:
            os.kill(child.pid, 9)
            os.waitpid(child.pid, 0)
        child.closed = True  # its descriptor is gone and its process reaped
