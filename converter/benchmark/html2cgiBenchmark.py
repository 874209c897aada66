#!/usr/bin/python3
"""Converts a generated page of a few hundred megabytes with html2cgi and reports throughput and
peak memory. Usage: html2cgiBenchmark.py <html2cgi> [<work directory>] [<megabytes>]"""

import os
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024

SAMPLE_LINES = [
    b"<!DOCTYPE html>\r\n",
    b"<html lang='pt'><head><title>Relat\xc3\xb3rio de usu\xc3\xa1rios</title></head>\r\n",
    b"\r\n",
    b'  <table width="100%" border="0" cellpadding="2">\n',
    b"\t<tr><td class=\"nick\">fulano</td><td>It's 50% done</td><td>C:\\dados\\</td></tr>\n",
    b"\t<tr><td>" + b"texto comum sem nada de diferente " * 8 + b"</td></tr>\n",
    b"\n",
    b"<p>Acentua\xe7\xe3o em Latin-1 e bytes altos \x80\xff</p>\n",
]


def write_page(path, size):
    block = b"".join(SAMPLE_LINES)
    block *= MIB // len(block)
    written = 0
    with open(path, "wb") as page:
        while written < size:
            page.write(block)
            written += len(block)
    return written


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    parent = sys.argv[2] if len(sys.argv) > 2 else None
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    with tempfile.TemporaryDirectory(prefix="html2cgi-bench-", dir=parent) as work:
        source = os.path.join(work, "page.html")
        target = os.path.join(work, "page.inc")
        size = write_page(source, megabytes * MIB)
        # A cold page cache would measure the disk, not the converter.
        with open(source, "rb") as page:
            while page.read(16 * MIB):
                pass
        start = time.perf_counter()
        process = subprocess.Popen([binary, source, target], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        stdout = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        output_size = os.path.getsize(target)
    print(f"status {process.returncode}, messages {stdout!r}")
    print(f"page {size / MIB:.0f} MiB -> statements {output_size / MIB:.0f} MiB in {elapsed:.2f} s "
          f"({size / MIB / elapsed:.0f} MiB/s of page; user {usage.ru_utime:.2f} s, system {usage.ru_stime:.2f} s)")
    print(f"peak resident set of the run (includes the forking interpreter): {usage.ru_maxrss} KiB")
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
