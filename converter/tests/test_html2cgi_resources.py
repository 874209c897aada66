"""html2cgi handles big pages in blocks: memory does not grow with the page and reads and writes
are not made byte by byte."""

import os
import subprocess
import tempfile

import pytest

from conftest import SUCCESS, binary, limit_output

MIB = 1024 * 1024
LINE = b'<tr><td class="cell">It\'s 100% \\ done</td><td>\xe7\xe3o</td></tr>\r\n'


def write_page(path, size):
    block = LINE * (MIB // len(LINE))
    with open(path, "wb") as page:
        written = 0
        while written < size:
            page.write(block)
            written += len(block)
    return os.path.getsize(path)


def measure(tmp_path, size, name):
    source, target = tmp_path / f"{name}.html", tmp_path / f"{name}.inc"
    page_size = write_page(source, size)
    with open(os.devnull, "rb") as stdin, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen([binary(), str(source), str(target)], stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=errors,
                                   preexec_fn=limit_output)
        stdout = process.stdout.read()
        process.stdout.close()
        # Wait without reaping, so the exited process's counters can still be read.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        try:
            with open(f"/proc/{process.pid}/io") as io:
                counters = dict(line.split(": ") for line in io.read().splitlines())
        except OSError:
            counters = None
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        stderr = errors.read()
    assert (process.returncode, stdout, stderr) == (0, SUCCESS, b"")
    output_size = os.path.getsize(target)
    source.unlink()
    target.unlink()
    return page_size, output_size, usage.ru_maxrss, counters


def test_memory_does_not_grow_with_the_page(tmp_path):
    _, _, small_rss, _ = measure(tmp_path, 1 * MIB, "small")
    page_size, _, big_rss, _ = measure(tmp_path, 96 * MIB, "big")
    # ru_maxrss is in KiB; a copy of even a tenth of the page would show.
    assert big_rss - small_rss < page_size // 1024 // 10, (small_rss, big_rss)


def test_reads_and_writes_go_in_blocks(tmp_path):
    page_size, output_size, _, counters = measure(tmp_path, 8 * MIB, "page")
    if counters is None:
        pytest.skip("this kernel keeps no per-process I/O counters")
    # One system call per kilobyte would already be far from byte by byte; blocks do much better.
    assert int(counters["syscr"]) < page_size // 1024, counters
    assert int(counters["syscw"]) < output_size // 1024, counters
