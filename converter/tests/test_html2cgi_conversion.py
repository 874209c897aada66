"""What html2cgi writes for a page: escapes, line ends, empty lines and the line-length limit."""

import random

import pytest

from conftest import SUCCESS, TOO_LONG, convert, escape, reference_conversion, statement

LIMIT = 1024

CASES = [
    # (page, statements expected)
    pytest.param(b"<html>\n", [b"<html>"], id="plain line"),
    pytest.param(b'<a href="index.html">\n', [b'<a href=\\"index.html\\">'], id="double quotes"),
    pytest.param(b"it's\n", [b"it\\'s"], id="apostrophe"),
    pytest.param(b'<td width="100%">\n', [b'<td width=\\"100%%\\">'], id="percent sign"),
    pytest.param(b"%d %s %%\n", [b"%%d %%s %%%%"], id="printf conversions"),
    pytest.param(b"C:\\dir\\\n", [b"C:\\\\dir\\\\"], id="backslashes, one ending the line"),
    pytest.param(b"\\n\\\"\n", [b"\\\\n\\\\\\\""], id="backslash before a letter and a quote"),
    pytest.param(b"one\r\ntwo\r\n", [b"one", b"two"], id="windows line ends"),
    pytest.param(b"one\ntwo\n", [b"one", b"two"], id="unix line ends"),
    pytest.param(b"\n\r\n\r\r\n\none\n\n\r\ntwo\n\n", [b"one", b"two"], id="empty lines skipped"),
    pytest.param(b"a\rb\n", [b"ab"], id="carriage return inside a line dropped"),
    pytest.param(b"  \t<p>\t x \n", [b"  \t<p>\t x "], id="blanks and tabs kept"),
    pytest.param(bytes(range(128, 256)) + b"\n", [bytes(range(128, 256))], id="bytes 128 to 255 copied"),
    pytest.param(b"\xff\nafter\n", [b"\xff", b"after"], id="byte 255 does not end the page"),
    pytest.param(b"first\nlast", [b"first", b"last"], id="last line without line feed"),
    pytest.param(b"first\nlast\r", [b"first", b"last"], id="last line ending in a carriage return"),
    pytest.param(b"only", [b"only"], id="single line without line feed"),
    pytest.param(b"first\n\r", [b"first"], id="trailing carriage return alone"),
    pytest.param(b"??=define ??( ??) ??/ ??' ??< ??> ??! ??-\n",
                 [b"?\\?=define ?\\?( ?\\?) ?\\?/ ?\\?\\' ?\\?< ?\\?> ?\\?! ?\\?-"], id="trigraphs"),
    pytest.param(b"what????/\n", [b"what?\\?\\?\\?/"], id="question marks in a row"),
    pytest.param(b"a?\r?=\n", [b"a?\\?="], id="carriage return between question marks"),
    pytest.param(b"? ?= ?\\?\n", [b"? ?= ?\\\\?"], id="question marks apart"),
    pytest.param(b"end??\n?=\n", [b"end?\\?", b"?="], id="question marks across lines"),
    pytest.param(b"", [], id="empty page"),
    pytest.param(b"\r\n\n\r", [], id="page of line ends only"),
]


@pytest.mark.parametrize("page, expected", CASES)
def test_statements(tmp_path, page, expected):
    done = convert(tmp_path, page)
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert done.output == b"".join(statement(line) for line in expected)


LIMIT_CASES = [
    # (line, converted?) -- the limit is counted on the escaped line
    pytest.param(b"x" * LIMIT + b"\n", True, id="1024 characters"),
    pytest.param(b"x" * (LIMIT + 1) + b"\n", False, id="1025 characters"),
    pytest.param(b"x" * LIMIT + b"\r\n", True, id="1024 characters and CRLF"),
    pytest.param(b"x" * LIMIT, True, id="1024 characters, no line feed"),
    pytest.param(b"x" * (LIMIT + 1), False, id="1025 characters, no line feed"),
    pytest.param(b"x" * (LIMIT - 2) + b'"\n', True, id="quote escaped to 1024"),
    pytest.param(b"x" * (LIMIT - 1) + b'"\n', False, id="quote escaped to 1025"),
    pytest.param(b"x" * (LIMIT - 1) + b"'\n", False, id="apostrophe escaped to 1025"),
    pytest.param(b"x" * (LIMIT - 1) + b"%\n", False, id="percent escaped to 1025"),
    pytest.param(b"x" * (LIMIT - 1) + b"\\\n", False, id="backslash escaped to 1025"),
    pytest.param(b"x" * LIMIT + b'"\n', False, id="quote after 1024"),
    pytest.param(b"%" * (LIMIT // 2) + b"\n", True, id="512 percent signs"),
    pytest.param(b"%" * (LIMIT // 2 + 1) + b"\n", False, id="513 percent signs"),
    pytest.param(b"\r" * 5000 + b"x" * LIMIT + b"\n", True, id="carriage returns take no place"),
    pytest.param(b"x" * (LIMIT - 1) + b"?\n", True, id="question mark to 1024"),
    pytest.param(b"x" * (LIMIT - 3) + b"??\n", True, id="second question mark escaped to 1024"),
    pytest.param(b"x" * (LIMIT - 2) + b"??\n", False, id="second question mark escaped to 1025"),
    pytest.param(b"x" * LIMIT + b"?\n", False, id="question mark after 1024"),
    # Its line feed is the first of the last bytes of the block, which are converted one at a time.
    pytest.param(b"x" * 1273 + b"\n" + b"y" * 40, False, id="plain run of 1273 ended at a block's last bytes"),
    pytest.param(b"x" * 1000000 + b"\n", False, id="plain run of a million characters"),
]


@pytest.mark.parametrize("line, converted", LIMIT_CASES)
def test_line_length_limit(tmp_path, line, converted):
    done = convert(tmp_path, b"before\n" + line)
    if converted:
        assert (done.status, done.stdout) == (0, SUCCESS)
        assert done.output == statement(b"before") + statement(escape(line.rstrip(b"\n")))
    else:
        assert (done.status, done.stdout) == (3, TOO_LONG)
        assert done.output == statement(b"before")


def test_long_line_stops_the_run_and_keeps_earlier_statements(tmp_path):
    # Enough earlier statements to span several output blocks: all must reach the file.
    earlier = [b"line %d" % n for n in range(20000)]
    page = b"\n".join(earlier) + b"\n" + b"y" * (LIMIT + 1) + b"\nnever\n"
    done = convert(tmp_path, page)
    assert (done.status, done.stdout) == (3, TOO_LONG)
    assert done.output == b"".join(statement(line.replace(b"%", b"%%")) for line in earlier)


def test_each_line_starts_with_an_empty_buffer(tmp_path):
    # Two long lines in a row: the second may use the full length again.
    lines = [b"a" * LIMIT, b"b" * (LIMIT - 2) + b"'", b"c" * LIMIT]
    done = convert(tmp_path, b"\r\n".join(lines))
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert done.output == statement(lines[0]) + statement(b"b" * (LIMIT - 2) + b"\\'") + statement(lines[2])


def mixed_page(seed: int, size: int, longest: int) -> bytes:
    """Random lines of the bytes that matter, in runs of every length, with every kind of line end."""
    rng = random.Random(seed)
    pieces = [b"<td>", b"plain text ", b"x" * 40, b'"', b"'", b"%", b"\\", b"\t", b"?", b"??", b"??=", b"??/",
              b"\r", b"\xe7\xe3o", b"\x80\xff", bytes(range(128, 256)), b"%d", b"\\n"]
    lines = []
    size_so_far = 0
    while size_so_far < size:
        line = b""
        target = rng.choice([0, 1, 5, rng.randrange(0, 200), rng.randrange(200, longest)])
        while len(escape(line)) < target:
            line += rng.choice(pieces)
        while len(escape(line)) > longest:
            line = line[:-1]
        lines.append(line + rng.choice([b"\n", b"\r\n", b"\r\r\n"]))
        size_so_far += len(lines[-1])
    return b"".join(lines)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_mixed_page_matches_the_plain_conversion(tmp_path, seed):
    # Over a megabyte: many read and write blocks, lines up to the limit itself.
    page = mixed_page(seed, 1_200_000, LIMIT)
    done = convert(tmp_path, page)
    expected, too_long = reference_conversion(page)
    assert not too_long
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert done.output == expected


@pytest.mark.parametrize("tail", [b"", b"\"", b"%", b"??", b"\r", b"?\r?"], ids=repr)
@pytest.mark.parametrize("extra", [0, 1, 2], ids=["at the limit", "one over", "two over"])
def test_limit_wherever_the_line_falls(tmp_path, tail, extra):
    # The converter looks at the page in fixed stretches, and at its last bytes one by one: a line
    # must meet the limit exactly at whatever offset it starts and ends, well before the page's end.
    for offset in range(0, 70):
        body = b"y" * (LIMIT + extra - len(escape(tail))) + tail
        page = b"z" * offset + b"\n" + body + b"\nafter\n" + b"w" * 200 + b"\n"
        done = convert(tmp_path, page, name=f"page{offset}")
        expected, too_long = reference_conversion(page)
        assert too_long == (len(escape(body)) > LIMIT)
        status, stdout = (3, TOO_LONG) if too_long else (0, SUCCESS)
        assert (done.status, done.stdout, done.output) == (status, stdout, expected), offset


@pytest.mark.parametrize("marks", [b"??", b"?\r?", b"?" + b"\r" * 40 + b"?", b"???", b"?\n?"], ids=repr)
def test_question_marks_wherever_they_fall(tmp_path, marks):
    # Whether a question mark follows another one is carried from stretch to stretch.
    for offset in range(0, 70):
        page = b"a" * offset + marks + b"b" * 200 + b"\n" + b"c" * 100 + b"\n"
        done = convert(tmp_path, page, name=f"page{offset}")
        assert (done.status, done.stdout, done.output) == (0, SUCCESS, reference_conversion(page)[0]), offset
