"""A run that cannot have the memory it needs: a users file too large for the process's address-space
limit ends the command with its error line for code 33, in the run's language, never with an abort."""

import os
import resource

import pytest

from conftest import SANITIZED, error_line
from crypt_support import encode


needs_plain_build = pytest.mark.skipif(
    SANITIZED, reason="the sanitizer runtime reserves terabytes of address space at start, so a sanitized "
                      "kelBax cannot start under an address-space limit at all")

# Far below what the users file takes in memory, far above what kelBax needs to start and print.
ADDRESS_SPACE_LIMIT = 64 << 20
USERS = 300_000
PASSWORD = "Secret.1"


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


def nickname(number):
    letters = ""
    for _ in range(5):
        number, digit = divmod(number, 26)
        letters += chr(ord("a") + digit)
    return "user." + letters


@pytest.fixture
def crowded(configured):
    """About 50 MB of well-formed accounts, ana.silva first."""
    encoded = encode(PASSWORD)
    lines = [f"0:ana.silva:{encoded}:1:Ana Maria Silva:ana@example.org"]
    lines += [f"{number}:{nickname(number)}:{encoded}:3:Someone With A Long Name:user{number}@example.org"
              for number in range(1, USERS)]
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text("\n".join(lines), "ascii")
    return configured


ENGLISH = error_line(33, "Could not allocate memory")
PORTUGUESE = error_line(33, "Nao foi possivel alocar memoria")


@pytest.fixture
def one_huge_line(configured):
    """ana.silva, then an account whose line alone is larger than the whole address-space limit."""
    encoded = encode(PASSWORD)
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text(
        f"0:ana.silva:{encoded}:1:Ana Maria Silva:ana@example.org\n"
        f"1:user.b:{encoded}:3:{'N' * (ADDRESS_SPACE_LIMIT + (16 << 20))}:b@example.org\n", "ascii")
    return configured


@needs_plain_build
@pytest.mark.parametrize("arguments,lines,expected", [
    # The login stops at the first account; the change reads every line, and that one does not fit.
    (["-p"], ["ana.silva", PASSWORD, "Other.22", "Other.22"], ENGLISH),
    (["-p", "language=portuguese"], ["ana.silva", PASSWORD, "Other.22", "Other.22"], PORTUGUESE),
], ids=["password", "password in Portuguese"])
def test_a_line_larger_than_the_memory_limit(one_huge_line, arguments, lines, expected):
    before = (one_huge_line.data_directory / "users").read_bytes()
    done = one_huge_line.feed(*arguments, lines=lines, preexec_fn=limit_address_space)
    assert (done.status, done.stderr) == (33, "")
    assert done.stdout.endswith(expected)
    assert (one_huge_line.data_directory / "users").read_bytes() == before


@needs_plain_build
def test_a_change_streams_a_users_file_larger_than_the_memory_limit(crowded):
    # Only the changed account is held: the rest of the file is copied from disk as it stands.
    before = (crowded.data_directory / "users").read_bytes()
    done = crowded.feed("-p", lines=["ana.silva", PASSWORD, "Other.22", "Other.22"],
                        preexec_fn=limit_address_space)
    assert (done.status, done.stderr) == (0, "")
    after = (crowded.data_directory / "users").read_bytes()
    old_first, old_rest = before.split(b"\n", 1)
    new_first, new_rest = after.split(b"\n", 1)
    assert new_rest == old_rest
    assert new_first.split(b":")[:2] == [b"0", b"ana.silva"] and new_first != old_first
    assert crowded.feed("-p", lines=["ana.silva", "Other.22", "Back.333", "Back.333"]).status == 0


@needs_plain_build
@pytest.mark.parametrize("arguments,count,total", [
    (["-s"], USERS, f" {USERS} Result(s).\n"),
    (["-S", "username=Someone"], USERS - 1, f" Total: {USERS - 1}.\n"),
    (["-s", "format=json"], USERS, "@example.org\"}\n]\n"),
    (["-S", "username=Someone", "format=tsv"], USERS - 1, f"\t3\tSomeone With A Long Name\tuser{USERS - 1}@example.org\n"),
], ids=["show", "search", "show-json", "search-tsv"])
def test_listings_stream_a_users_file_larger_than_the_memory_limit(crowded, arguments, count, total):
    # Rows go out as they are read: the limit that stops a change does not stop a listing.
    done = crowded.feed(*arguments, preexec_fn=limit_address_space)
    assert (done.status, done.stderr) == (0, "")
    assert done.stdout.endswith(total)
    assert done.stdout.count("@example.org") == count


def test_the_same_file_is_listed_without_the_limit(crowded):
    # The file itself is sound: only the limit makes the difference.
    done = crowded.run("-s")
    assert done.status == 0
    assert done.stdout.endswith(f" {USERS} Result(s).\n")
