"""The audit records of kelBax, caught where syslog(3) sends them.

A run goes through a private mount namespace (unshare -m) whose /dev is a small tmpfs: the few
device nodes a run needs, bound from the real /dev, and a log that is the test's own datagram socket.
The host's /dev and its log are never touched. Needs root; the caller skips otherwise.

  AuditLog(directory)          binds the socket; .command(program, *args) is the command line that
                               runs program with that socket as /dev/log; .records() -> the records
                               that arrived since the last call; .wait_for(count) -> the next count
                               records, waiting for each (for a program that goes on running); .close()
  Record                       .priority, .ident, .pid, .text, .raw (the datagram's bytes)
  AUTHPRIV                     the facility's number
"""

import os
import re
import shutil
import socket
import tempfile
from dataclasses import dataclass
from pathlib import Path

AUTHPRIV = 10
# What glibc sends with LOG_PID: "<PRI>Mmm dd hh:mm:ss ident[pid]: text".
DATAGRAM = re.compile(rb"<(\d{1,3})>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d ([^\[\]: ]+)\[(\d+)\]: (.*)", re.S)

# Runs as: sh -c SCRIPT sh DEV LOG PROGRAM ARGS...
SCRIPT = r"""
set -e
dev="$1"; log="$2"; shift 2
mount -t tmpfs -o mode=0755,size=64k kelbax-test-dev "$dev"
for node in null zero full random urandom tty; do
  if [ -e "/dev/$node" ]; then : > "$dev/$node"; mount --bind "/dev/$node" "$dev/$node"; fi
done
: > "$dev/log"
mount --bind "$log" "$dev/log"
mount --move "$dev" /dev
exec "$@"
"""


def can_catch_records():
    """Why the records cannot be caught here, or None when they can."""
    if os.geteuid() != 0:
        return "needs root: runs kelBax in a private mount namespace with the test's socket as /dev/log"
    for tool in ("unshare", "mount"):
        if shutil.which(tool) is None:
            return f"needs {tool}"
    return None


@dataclass
class Record:
    priority: int
    ident: str
    pid: int
    text: str
    raw: bytes

    @property
    def facility(self):
        return self.priority >> 3


def parse(datagram):
    matched = DATAGRAM.fullmatch(datagram.rstrip(b"\n\0"))
    assert matched, datagram
    priority, ident, pid, text = matched.groups()
    # Plain ASCII, one line.
    assert all(32 <= byte < 127 for byte in text), datagram
    return Record(int(priority), ident.decode("ascii"), int(pid), text.decode("ascii"), datagram)


class AuditLog:
    def __init__(self, directory: Path):
        self.directory = directory
        self.device_directory = directory / "dev"
        self.device_directory.mkdir(parents=True)
        # A socket's path holds at most 107 bytes, less than a build tree's may take: the socket
        # lives in a short directory of its own, removed by close.
        self.socket_directory = Path(tempfile.mkdtemp(prefix="kbxlog-", dir="/tmp"))
        self.path = self.socket_directory / "log"
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(str(self.path))
        # Everything a run sent is queued once it has ended: nothing is awaited.
        self.socket.setblocking(False)

    def command(self, program, *arguments):
        return ["unshare", "-m", "--propagation", "private", "sh", "-c", SCRIPT, "sh",
                str(self.device_directory), str(self.path), str(program), *[str(a) for a in arguments]]

    def records(self):
        found = []
        while True:
            try:
                found.append(parse(self.socket.recv(65536)))
            except BlockingIOError:
                return found

    def wait_for(self, count, timeout=30):
        self.socket.settimeout(timeout)
        try:
            return [parse(self.socket.recv(65536)) for _ in range(count)]
        finally:
            self.socket.setblocking(False)

    def close(self):
        self.socket.close()
        shutil.rmtree(self.socket_directory, ignore_errors=True)
