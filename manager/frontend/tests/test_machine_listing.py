"""format=tsv and format=json of the listings (-s, -S, -q, -Q, -U): what Python's csv (with tabs)
and json make of them, the field order, an empty store, many accounts, and the errors."""

import csv
import io
import json
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import ADMINISTRATOR_UID, KelBax, binary, error_line
from registration_support import request_registration

FIELDS = ["id", "nickname", "profile", "name", "email"]
# (userId, nickname, profile, name, email); the addresses hold the characters JSON must escape that
# the e-mail alphabet lets through.
ACCOUNTS = [
    (0, "ana.silva", 1, "Ana Maria Silva", "ana@example.org"),
    (1, "bruno.costa", 2, "Bruno Costa", 'bru"no\\costa@example.com'),
    (2, "kiki.mendes", 123, "Carla Mendes", "carla@example.org"),
    (10, "maximiliano.albuquerque", 4, "Maximiliano Albuquerque", "max@elsewhere.net"),
]
PASSWORD = "Secret.1"


def as_records(accounts):
    return [dict(zip(FIELDS, account)) for account in accounts]


def parse(text, format):
    """The records of a listing, numbers as numbers, checked against the documented field order."""
    if format == "json":
        records = json.loads(text)
        assert isinstance(records, list)
        assert all(list(record)[:5] == FIELDS for record in records)
        return records
    reader = csv.DictReader(io.StringIO(text, newline=""), delimiter="\t", quoting=csv.QUOTE_NONE)
    assert reader.fieldnames[:5] == FIELDS
    return [{key: int(value) if key in ("id", "profile") or key.endswith("Time") else value
             for key, value in row.items()} for row in reader]


@pytest.fixture
def population(configured):
    for user_id, nickname, profile, name, email in ACCOUNTS:
        configured.add_account(user_id, nickname, PASSWORD, profile, name, email)
    return configured


@pytest.mark.parametrize("format", ["tsv", "json"])
@pytest.mark.parametrize("arguments,numbers", [
    (["-s"], [0, 1, 2, 3]),
    (["-S"], [0, 1, 2, 3]),
    (["-S", "email=EXAMPLE"], [0, 1, 2]),
    (["-S", "username=costa", "profile=2"], [1]),
    (["-S", "profile=5"], []),
])
def test_users_listings_in_both_forms(population, format, arguments, numbers):
    done = population.run(*arguments, f"format={format}")
    assert done.status == 0
    assert parse(done.stdout, format) == as_records([ACCOUNTS[number] for number in numbers])


def test_the_literal_forms(population):
    # The layout itself, as documented: a heading and tab-separated lines; one object per line.
    tsv = population.run("-S", "profile=2", "format=tsv").stdout
    assert tsv == "id\tnickname\tprofile\tname\temail\n1\tbruno.costa\t2\tBruno Costa\tbru\"no\\costa@example.com\n"
    text = population.run("-S", "profile=2", "format=json").stdout
    assert text == ('[\n{"id":1,"nickname":"bruno.costa","profile":2,"name":"Bruno Costa",'
                    '"email":"bru\\"no\\\\costa@example.com"}\n]\n')


@pytest.mark.parametrize("format,text", [("tsv", "id\tnickname\tprofile\tname\temail\n"), ("json", "[]\n")])
def test_an_empty_store(configured, format, text):
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text("")
    done = configured.run("-s", f"format={format}")
    assert (done.status, done.stdout) == (0, text)
    assert parse(done.stdout, format) == []


@pytest.mark.parametrize("format", ["tsv", "json"])
def test_many_accounts(configured, format):
    words = ["Alfa", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"]
    accounts = [(number, f"user.number{number}", number % 5, f"User {words[number % 7]} Number", f"u{number}@x.org")
                for number in range(50000)]
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text(
        "\n".join(f"{i}:{nickname}::{profile}:{name}:{email}" for i, nickname, profile, name, email in accounts))
    done = configured.run("-s", f"format={format}")
    assert done.status == 0
    assert parse(done.stdout, format) == as_records(accounts)


@pytest.mark.parametrize("value", ["xml", "TSV", "csv", "jsonl"])
def test_an_unknown_format_is_refused_before_anything_is_read(kelbax, value):
    # No configuration file: the format is checked first.
    for arguments in (["-s"], ["-S"], ["-Q"], ["-q", "user=ana.silva"], ["-U"]):
        done = kelbax.run(*arguments, f"format={value}")
        assert (done.status, done.stdout) == (19, error_line(19, "Invalid argument")), arguments


def test_a_corrupted_users_file_prints_only_its_error_line(population):
    with open(population.data_directory / "users", "a") as users:
        users.write("\n11:bad.line")
    for format in ("tsv", "json"):
        done = population.run("-s", f"format={format}")
        assert (done.status, done.stdout) == (34, error_line(34, "The user file is corrupted."))


@pytest.mark.parametrize("format", ["tsv", "json"])
def test_pending_requests_in_both_forms(population, mail, format):
    made = [("Daniel Souza Ramos", "daniel@example.org", "ana@example.org"),
            ("Elisa Faria Moura", "elisa@example.org", "carla@example.org"),
            ("Fabio Lima Torres", "fabio@example.org", "ana@example.org")]
    for name, email, friend in made:
        request_registration(population, name, email, friend)
    listed = {fields[1]: fields for fields in (line.split(":") for line in
                                                (population.data_directory / "users").read_text().splitlines())}

    def records(*nicknames):
        return [{"id": int(listed[n][0]), "nickname": n, "profile": int(listed[n][3]), "name": listed[n][4],
                 "email": listed[n][5]} for n in nicknames]

    done = population.run("-q", "user=ana.silva", f"format={format}")
    assert done.status == 0
    # In the users file's order (ascending id), as the table has them.
    assert parse(done.stdout, format) == records("fabio.torres", "daniel.ramos")
    every = population.run("-Q", f"format={format}")
    assert every.status == 0
    assert parse(every.stdout, format) == records("fabio.torres", "elisa.moura", "daniel.ramos")


@pytest.mark.parametrize("format", ["tsv", "json"])
def test_locked_accounts_in_both_forms(population, format):
    (population.data_directory / "locked.users").write_text("2:1700000000:0\n10:1700000500:1700000900\n")
    done = population.feed("-U", f"format={format}", lines=["ana.silva", PASSWORD])
    assert done.status == 0
    listing = done.stdout[done.stdout.index("Inform your password: ") + len("Inform your password: "):]
    records = parse(listing, format)
    assert records == [{**as_records([ACCOUNTS[2]])[0], "lockTime": 1700000000, "unlockRequestTime": 0},
                       {**as_records([ACCOUNTS[3]])[0], "lockTime": 1700000500, "unlockRequestTime": 1700000900}]
    assert all(list(record) == FIELDS + ["lockTime", "unlockRequestTime"] for record in records)


def encodings(kelbax):
    return {line.split(":")[1]: line.split(":")[2] for line in (kelbax.data_directory / "users").read_text().splitlines()}


@pytest.mark.parametrize("format", ["tsv", "json"])
def test_password_encodings_only_into_a_new_private_file(population, format):
    listed = population.run("-s", f"format={format}").stdout
    assert "$6$" not in listed
    done = population.run("-s", f"format={format}", "passwords=secret.out")
    assert (done.status, done.stdout) == (0, "Listing with password encodings written to secret.out.\n")
    path = population.directory / "secret.out"
    assert path.stat().st_mode & 0o777 == 0o600
    records = parse(path.read_text("ascii"), format)
    assert [list(record) for record in records] == [FIELDS + ["password"]] * len(ACCOUNTS)
    assert [{key: value for key, value in record.items() if key != "password"} for record in records] == \
        as_records(ACCOUNTS)
    assert {record["nickname"]: record["password"] for record in records} == encodings(population)


@pytest.mark.parametrize("arguments,code,text", [
    (["format=tsv", "passwords=taken.out"], 76, "The output file already exists"),
    (["format=tsv", "passwords=link.out"], 76, "The output file already exists"),
    (["passwords=new.out"], 19, "Invalid argument"),
])
def test_password_encodings_never_over_a_file_nor_in_the_table(population, arguments, code, text):
    (population.directory / "taken.out").write_text("kept\n")
    (population.directory / "link.out").symlink_to(population.directory / "elsewhere.out")
    done = population.run("-s", *arguments)
    assert (done.status, done.stdout) == (code, error_line(code, text))
    assert (population.directory / "taken.out").read_text() == "kept\n"
    assert not (population.directory / "elsewhere.out").exists()
    assert not (population.directory / "new.out").exists()


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_password_encodings_only_for_the_administrator_uid():
    # A store that nobody owns and may list: its encodings are still refused him.
    assert ADMINISTRATOR_UID == "0"
    base = Path(tempfile.mkdtemp(prefix="kelBax-listing-"))
    try:
        os.chmod(base, 0o755)
        theirs = KelBax(base)
        theirs.write_configuration()
        theirs.add_account(0, "ana.silva", PASSWORD, 1, "Ana Maria Silva", "ana@example.org")
        nobody = pwd.getpwnam("nobody")
        for path in (base, *base.rglob("*")):
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
            os.chmod(path, 0o700 if path.is_dir() else 0o600)

        def as_nobody(*arguments):
            return subprocess.run(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                                   binary(), *arguments], capture_output=True, stdin=subprocess.DEVNULL, cwd=base,
                                  text=True)

        assert as_nobody("-s", "format=tsv").returncode == 0
        refused = as_nobody("-s", "format=tsv", "passwords=secret.out")
        assert (refused.returncode, refused.stdout) == (44, error_line(44, "Permission denied"))
        assert not (base / "secret.out").exists()
    finally:
        shutil.rmtree(base)
