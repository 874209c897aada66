"""Shared helpers: run the html2cgi binary named by $HTML2CGI on pages written by the tests."""

import os
import resource
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

SUCCESS = b"Sucesso.\n"
TOO_LONG = b"ERRO: linha excede comprimento maximo.\n"


# No page of these tests yields more than a few hundred megabytes: a converter that writes without end
# is stopped (by SIGXFSZ) before it fills the disk.
OUTPUT_LIMIT = 1024 * 1024 * 1024


def limit_output():
    resource.setrlimit(resource.RLIMIT_FSIZE, (OUTPUT_LIMIT, OUTPUT_LIMIT))


def binary() -> str:
    path = os.environ.get("HTML2CGI")
    if not path:
        pytest.fail("HTML2CGI must name the html2cgi binary")
    return path


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes


def run(args, cwd=None, argv0=None) -> Run:
    """Runs html2cgi with the given arguments, without standard input."""
    exe = binary()
    done = subprocess.run(
        [argv0 or exe, *[str(a) for a in args]],
        executable=exe,
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=120,
        preexec_fn=limit_output,
    )
    return Run(done.returncode, done.stdout, done.stderr)


@dataclass
class Conversion:
    status: int
    stdout: bytes
    output: bytes


def convert(tmp_path: Path, page: bytes, name: str = "page") -> Conversion:
    """Converts one page; every message must go to standard output, so stderr stays empty
    (which also catches sanitizer reports)."""
    source = tmp_path / f"{name}.html"
    target = tmp_path / f"{name}.inc"
    source.write_bytes(page)
    done = run([source, target])
    assert done.stderr == b""
    return Conversion(done.status, done.stdout, target.read_bytes() if target.exists() else None)


def statement(escaped: bytes) -> bytes:
    return b'printf ("' + escaped + b'");\n'


def escape(line: bytes) -> bytes:
    """The text of one line as it stands in its statement: the plain, byte-by-byte form of the
    conversion, to hold the fast one against."""
    out = bytearray()
    for byte in line.replace(b"\r", b""):
        if byte in b"\"'\\":
            out += b"\\" + bytes([byte])
        elif byte == ord("%"):
            out += b"%%"
        elif byte == ord("?") and out.endswith(b"?"):
            # Never two question marks in a row: no trigraph can form.
            out += b"\\?"
        else:
            out.append(byte)
    return bytes(out)


def reference_conversion(page: bytes, limit: int = 1024):
    """The statements for a page and whether a line too long stopped it."""
    statements = []
    for line in page.split(b"\n"):
        escaped = escape(line)
        if len(escaped) > limit:
            return b"".join(statements), True
        if escaped:
            statements.append(statement(escaped))
    return b"".join(statements), False
