"""The statements html2cgi writes, compiled into a C program, print the page's non-empty lines
joined without their line ends."""

import os
import random
import subprocess

import pytest

from conftest import SUCCESS, convert

VARIED_PAGE = b"".join([
    b"<!DOCTYPE html>\r\n",
    b"<html lang='pt'>\r\n",
    b"\r\n",
    b'  <table width="100%" border="0">\n',
    b"\t<tr><td>50% off, 100%% sure, %d %s %n %</td></tr>\n",
    b"\n",
    b"<p>It's \"quoted\" and 'quoted'</p>\r\n",
    b"<p>C:\\Program Files\\kel\\</p>\n",
    b"<p>\\n is not a line end, \\\" is not a quote, \\\\ is two</p>\n",
    b"<p>Acentua\xc3\xa7\xc3\xa3o: S\xc3\xa3o Paulo, \xe7\xe3o in Latin-1, \x80\x9f\xa0\xfe\xff</p>\n",
    bytes(range(128, 256)) + b"\r\n",
    b"\t\t<script>var s = \"a\\tb\"; var t = 'c%d';</script>\n",
    b"What? Why ?? ?\n",
    b"</table></html>",  # last line without a line feed
])

# Every trigraph, and the question marks around it, as a page may hold them: in ISO C modes a trigraph
# that reached a literal would print another character, and ??/ (a backslash) would swallow the
# closing quote.
TRIGRAPH_PAGE = b"".join([
    b"??= ??( ??) ??/ ??' ??< ??> ??! ??-\n",
    b"<p>Really???</p> <p>What?!??</p> ????????/\r\n",
    b"<a href=\"search?q=a??=b\">??'</a>\n",
    b"C:\\??/ ?\\?/ %??= ??%d\n",
    b"?\r?/ ?\r\r?=\r\n",
    b"line ending in ??/\n",
    b"??/",  # last line without a line feed
])

# The language modes a CGI program may be built in: ISO modes translate trigraphs, GNU modes warn
# about them.
MODES = [
    pytest.param(["-Werror=trigraphs"], id="gnu default"),
    pytest.param(["-std=c11", "-Wpedantic", "-Werror=trigraphs"], id="c11"),
    pytest.param(["-std=c17", "-Wpedantic", "-Werror=trigraphs"], id="c17"),
]


def compile_and_run(tmp_path, statements_file, mode):
    cc = os.environ.get("HTML2CGI_CC")
    if not cc:
        pytest.fail("HTML2CGI_CC must name the C compiler")
    program_source = tmp_path / "page.c"
    program = tmp_path / "page"
    program_source.write_text(
        "#include <stdio.h>\n"
        "int main(void)\n"
        "{\n"
        f'#include "{statements_file.name}"\n'
        "    return 0;\n"
        "}\n"
    )
    # Warnings are errors: an unknown escape or a bad printf conversion must fail the test. Bidirectional
    # controls are ordinary text in a page, though the compiler flags them in source.
    compiled = subprocess.run(
        [cc, "-Wall", "-Wextra", "-Werror", "-Wformat=2", "-Wno-bidi-chars", "-Wno-unknown-warning-option",
         *mode, "-o", program, program_source],
        cwd=tmp_path, capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    assert compiled.returncode == 0, compiled.stderr.decode(errors="replace")
    ran = subprocess.run([program], capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    assert ran.returncode == 0
    return ran.stdout


def joined_lines(page: bytes) -> bytes:
    return b"".join(line.replace(b"\r", b"") for line in page.split(b"\n"))


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("page", [VARIED_PAGE, TRIGRAPH_PAGE], ids=["varied", "trigraphs"])
def test_page_round_trip(tmp_path, page, mode):
    done = convert(tmp_path, page)
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert compile_and_run(tmp_path, tmp_path / "page.inc", mode) == joined_lines(page)


@pytest.mark.parametrize("mode", MODES)
def test_page_of_many_blocks_round_trip(tmp_path, mode):
    # Lines of every kind, CRLF or LF, cross the boundaries of the converter's read and write blocks.
    rng = random.Random(8)
    alphabet = (b"abcXYZ019 <>/=&;\t\"'%\\???()!-" + bytes(range(128, 256)))
    lines = []
    size = 0
    while size < 400_000:
        length = rng.choice([0, 1, 2, rng.randrange(3, 300), 512])
        line = bytes(rng.choice(alphabet) for _ in range(length))
        end = rng.choice([b"\n", b"\r\n", b"\r\r\n"])
        lines.append(line + end)
        size += len(lines[-1])
    page = b"".join(lines)
    done = convert(tmp_path, page)
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert compile_and_run(tmp_path, tmp_path / "page.inc", mode) == joined_lines(page)
