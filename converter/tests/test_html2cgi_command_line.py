"""Arguments, messages and exit statuses of html2cgi."""

import errno
import os

import pytest

from conftest import SUCCESS, TOO_LONG, binary, run, statement


def system_error(number: int) -> bytes:
    return b"ERROR (%d): %s.\n" % (number, os.strerror(number).encode())


def snapshot(directory):
    return {p.name: p.read_bytes() for p in sorted(directory.iterdir())}


@pytest.mark.parametrize(
    "args",
    [[], ["page.html"], ["page.html", "out.inc", "extra"], ["page.html", "out.inc", "page.html", "out.inc"]],
    ids=["none", "one", "three", "four"],
)
def test_wrong_argument_count_prints_usage_and_touches_nothing(tmp_path, args):
    (tmp_path / "page.html").write_bytes(b"<p>\n")
    (tmp_path / "out.inc").write_bytes(b"kept\n")
    before = snapshot(tmp_path)
    done = run(args, cwd=tmp_path)
    assert done.status == 1
    assert done.stdout == b"USO: %s <entrada> <saida>.\n" % binary().encode()
    assert done.stderr == b""
    assert snapshot(tmp_path) == before


def test_usage_names_the_program_as_invoked(tmp_path):
    done = run(["only-one"], cwd=tmp_path, argv0="./tools/html2cgi-renamed")
    assert (done.status, done.stdout) == (1, b"USO: ./tools/html2cgi-renamed <entrada> <saida>.\n")


def test_success_message_and_relative_paths(tmp_path):
    (tmp_path / "page.html").write_bytes(b"<p>\n")
    done = run(["page.html", "out.inc"], cwd=tmp_path)
    assert (done.status, done.stdout, done.stderr) == (0, SUCCESS, b"")
    assert (tmp_path / "out.inc").read_bytes() == statement(b"<p>")


def test_missing_input_is_reported_and_no_output_is_created(tmp_path):
    source, target = tmp_path / "missing.html", tmp_path / "out.inc"
    done = run([source, target])
    assert done.status == 2
    assert done.stdout == b"ERRO: nao foi possivel abrir o arquivo %s.\n" % bytes(source) + system_error(errno.ENOENT)
    assert done.stderr == b""
    assert not target.exists()


@pytest.mark.parametrize(
    "target_name, number",
    [("no-such-dir/out.inc", errno.ENOENT), ("a-directory", errno.EISDIR)],
    ids=["missing directory", "output is a directory"],
)
def test_output_that_cannot_be_created(tmp_path, target_name, number):
    source = tmp_path / "page.html"
    source.write_bytes(b"<p>\n")
    (tmp_path / "a-directory").mkdir()
    target = tmp_path / target_name
    done = run([source, target])
    assert done.status == 2
    assert done.stdout == b"ERRO: nao foi possivel criar o arquivo %s.\n" % bytes(target) + system_error(number)
    assert done.stderr == b""
    assert source.read_bytes() == b"<p>\n"


def test_existing_output_is_emptied(tmp_path):
    source, target = tmp_path / "page.html", tmp_path / "out.inc"
    source.write_bytes(b"new\n")
    target.write_bytes(b"old content that is longer than the new one\n" * 100)
    done = run([source, target])
    assert (done.status, done.stdout) == (0, SUCCESS)
    assert target.read_bytes() == statement(b"new")


def same_path(page):
    return page


def spelled_differently(page):
    return page.parent / "sub" / ".." / "." / page.name


def hard_link(page):
    link = page.parent / "hard-link.html"
    os.link(page, link)
    return link


def symbolic_link(page):
    link = page.parent / "symbolic-link.html"
    link.symlink_to(page.name)
    return link


@pytest.mark.parametrize("output_for", [same_path, spelled_differently, hard_link, symbolic_link],
                         ids=lambda f: f.__name__.replace("_", " "))
def test_output_that_is_the_input_is_refused_and_the_page_kept(tmp_path, output_for):
    page = b'<p class="x">It\'s 100%</p>\n' * 1000
    source = tmp_path / "page.html"
    source.write_bytes(page)
    (tmp_path / "sub").mkdir()
    target = output_for(source)
    done = run([source, target])
    assert (done.status, done.stderr) == (2, b"")
    message = b"ERRO: a saida %s e o mesmo arquivo que a entrada %s.\n" % (bytes(target), bytes(source))
    assert done.stdout == message
    assert source.read_bytes() == page


def test_unreadable_input_is_not_reported_as_success(tmp_path):
    # A directory opens for reading but cannot be read.
    source, target = tmp_path / "pages", tmp_path / "out.inc"
    source.mkdir()
    done = run([source, target])
    assert done.status == 2
    assert done.stdout == b"ERRO: nao foi possivel ler o arquivo %s.\n" % bytes(source) + system_error(errno.EISDIR)
    assert done.stderr == b""


WRITE_FAILED = b"ERRO: nao foi possivel escrever no arquivo /dev/full.\n" + system_error(errno.ENOSPC)


@pytest.mark.parametrize(
    "page, stdout",
    [
        (b"<p>\n", WRITE_FAILED),
        (b"<p>\n" * 100000, WRITE_FAILED),
        (b"no line feed", WRITE_FAILED),
        (b"<p>\n" + b"x" * 2000 + b"\n", TOO_LONG + WRITE_FAILED),
    ],
    ids=["one block", "many blocks", "last line only", "before a long line"],
)
def test_output_that_cannot_be_written_is_not_reported_as_success(tmp_path, page, stdout):
    source = tmp_path / "page.html"
    source.write_bytes(page)
    done = run([source, "/dev/full"])
    assert (done.status, done.stdout, done.stderr) == (2, stdout, b"")
