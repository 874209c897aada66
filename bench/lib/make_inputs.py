#!/usr/bin/python3
"""Inputs of the benchmark suite that kelBaxBenchUsers does not make.

  make_inputs.py page PATH MEGABYTES   an HTML page for html2cgi: quotes, percent signs, backslashes,
                                       tabs, Latin-1 bytes, CRLF and blank lines, lines under 1024 bytes
  make_inputs.py body PATH MEGABYTES FIELDS
                                       an application/x-www-form-urlencoded body of FIELDS fields
Both are the same from run to run."""

import random
import sys

MIB = 1024 * 1024

PAGE_LINES = [
    b"<!DOCTYPE html>\r\n",
    b"<html lang='pt'><head><title>Relat\xf3rio de usu\xe1rios</title></head>\r\n",
    b"\r\n",
    b'  <table width="100%" border="0" cellpadding="2">\n',
    b"\t<tr><td class=\"nick\">fulano</td><td>It's 50% done</td><td>C:\\dados\\novo</td></tr>\n",
    b"\t\t<tr><td>" + b"texto comum sem nada de diferente " * 8 + b"</td></tr>\n",
    b"\n",
    b"<p>Acentua\xe7\xe3o em Latin-1: \xc0 \xe9 \xf5 \xfc e bytes altos \x80\xff, %d %s %% \\n \\t</p>\r\n",
    b"<script>var s = \"a\\\"b\"; document.write('<b>' + s + '</b>');</script>\n",
    b"  " + b"<span title=\"x\">50%</span> \\ " * 20 + b"\r\n",
]


def write_page(path, megabytes):
    block = b"".join(PAGE_LINES)
    block *= MIB // len(block)
    size = megabytes * MIB
    with open(path, "wb") as page:
        written = 0
        while written < size:
            page.write(block)
            written += len(block)


def write_body(path, megabytes, fields):
    rng = random.Random(16)
    size = megabytes * MIB
    pieces = ["texto", "+", "%C3%A7", "%E7", "%26", "%3D", "%2B", "%25", "abc", "Z", "0123", "%0D%0A", "."]
    parts = []
    total = 0
    for index in range(fields):
        name = f"campo{index}"
        # Values long enough that the body comes to the size asked for.
        room = (size - total) // (fields - index) - len(name) - 2
        value = []
        length = 0
        while length < room:
            piece = rng.choice(pieces)
            value.append(piece)
            length += len(piece)
        part = name + "=" + "".join(value)
        parts.append(part)
        total += len(part) + 1
    with open(path, "w", encoding="ascii") as body:
        body.write("&".join(parts))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "page":
        write_page(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) >= 5 and sys.argv[1] == "body":
        write_body(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
