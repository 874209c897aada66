"""-I takes accounts from an htpasswd-style file ("nickname:encoding:name:email" lines) through the
real binary: the encodings are kept as they stand and log in, refused lines are named with their
numbers, and the whole file goes in one commit or not at all; on each store, the records read back
from it (the users file's backup on the files alone)."""

import pytest

from conftest import FILES_ONLY, error_line
from crypt_support import crypt, encode

LOGIN_PROMPTS = "Inform your nickname: Inform your password: "
NEW_PASSWORD_PROMPTS = "Inform the new password: Confirm the new password: "
REFUSED = error_line(77, "The import was refused: no account was added")

ROOT = ("root.admin", "Admin.pass1")
ANA = ("ana.silva", "Ana.pass1")
BRUNO = ("bruno.costa", "Bruno.pass1")

# One account per method kelBax verifies, each with its own password.
PEOPLE = [
    ("carla.dias", "Carla.pass1", "$6$", "Carla Lima Dias", "carla@example.org"),
    ("davi.souza", "Davi.pass1", "$5$", "Davi Lima Souza", "davi@example.org"),
    ("eva.rocha", "Eva.pass1", "$1$", "Eva Rocha", "eva@example.org"),
    ("fabio.melo", "Fabio.p1", "", "Fabio Melo", "fabio@example.org"),
]


@pytest.fixture
def people(every_store):
    every_store.add_account(0, "root.admin", ROOT[1], 1, "Root Admin", "root@example.org")
    every_store.add_account(1, "ana.silva", ANA[1], 2, "Ana Maria Silva", "ana@example.org")
    # Id 2 is free: the first import takes it.
    every_store.add_account(3, "bruno.costa", BRUNO[1], 3, "Bruno Alves Costa", "bruno@example.org")
    # A login makes it when it is missing.
    (every_store.data_directory / "requesting.users").write_bytes(b"")
    every_store.sync()
    return every_store


def write_file(kelbax, lines, name="accounts.htpasswd"):
    path = kelbax.directory / name
    path.write_text("".join(f"{line}\n" for line in lines), "ascii")
    return path


def import_file(kelbax, caller, path, *extra):
    return kelbax.feed("-I", f"file={path}", *extra, lines=[caller[0], caller[1]])


def logs_in(kelbax, nickname, password):
    """-p reaches its own prompts only after a successful login."""
    done = kelbax.feed("-p", lines=[nickname, password, "x", "y"])
    return done.stdout == LOGIN_PROMPTS + NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match")


def snapshot(kelbax):
    """The records of the store in the data files' layout, the failed-login counts aside."""
    return {name: content for name, content in kelbax.stored_files().items() if name != "failed-logins.users"}


def test_every_method_is_kept_as_it_stands_and_logs_in(people):
    encodings = {nickname: encode(password, method) for nickname, password, method, _, _ in PEOPLE}
    path = write_file(people, [f"{n}:{encodings[n]}:{name}:{email}" for n, _, _, name, email in PEOPLE])
    before = people.users_lines()

    done = import_file(people, ROOT, path)

    assert (done.status, done.stdout) == (0, LOGIN_PROMPTS + "Accounts imported: 4.\n"), done.stdout
    lines = people.users_lines()
    # The lowest free ids, in order: the gap first, then after the last account.
    assert lines == before[:2] + [f"2:carla.dias:{encodings['carla.dias']}:3:Carla Lima Dias:carla@example.org",
                                  before[2]] + [
        f"{user_id}:{n}:{encodings[n]}:3:{name}:{email}"
        for user_id, (n, _, _, name, email) in zip((4, 5, 6), PEOPLE[1:])]
    for nickname, password, _, _, _ in PEOPLE:
        assert logs_in(people, nickname, password), nickname
        # Within DES's eight characters, which is all it encodes.
        assert not logs_in(people, nickname, password[:-1] + "Z"), nickname
    # The former file is the backup generation, as for every change of the users file (the files'
    # own rule).
    if people.store == "files":
        assert (people.data_directory / "users.backup").read_text("ascii").split("\n") == before


def test_the_profile_is_given_by_its_key_and_never_the_administrators(people):
    path = write_file(people, [f"carla.dias:{encode('Carla.pass1', '$6$')}:Carla Lima Dias:carla@example.org"])
    before = snapshot(people)
    for profile, code in (("1", 25), ("0", 25), ("5", 25)):
        done = import_file(people, ROOT, path, f"profile={profile}")
        assert (done.status, done.stdout) == (code, LOGIN_PROMPTS + error_line(25, "Invalid profile")), profile
        assert snapshot(people) == before
    done = import_file(people, ROOT, path, "profile=2")
    assert done.status == 0, done.stdout
    assert people.users_lines()[2].split(":")[3] == "2"


def good(nickname, email, name="Some Name"):
    return f"{nickname}:{encode('Some.pass1', '$6$')}:{name}:{email}"


SHA512 = encode("Some.pass1", "$6$")
SHA512_SALT, SHA512_HASH = SHA512[3:].split("$")

# (line, the code it is refused with, that code's text); the line's own rules once, on the files.
REFUSED_LINES = [
    ("x.one:{SSHA}abcdefghijklmnop:X One:x1@example.org", 13, "Unsupported algorithm"),
    pytest.param(f"x.two:$2y${SHA512_SALT}${SHA512_HASH}:X Two:x2@example.org", 13, "Unsupported algorithm",
                 marks=FILES_ONLY),
    pytest.param(f"x.three:$6$bad_salt${SHA512_HASH}:X Three:x3@example.org", 12, "Invalid salt", marks=FILES_ONLY),
    pytest.param(f"x.four:$6${SHA512_SALT}${SHA512_HASH[:-1]}:X Four:x4@example.org", 12, "Invalid salt",
                 marks=FILES_ONLY),
    pytest.param("x.five:ab_defghijklm:X Five:x5@example.org", 12, "Invalid salt", marks=FILES_ONLY),
    pytest.param(f"x.six:$5$rounds=5000${SHA512_SALT}${SHA512_HASH[:43]}:X Six:x6@example.org", 12, "Invalid salt",
                 marks=FILES_ONLY),
    (f"ana.silva:{SHA512}:Other Ana:other.ana@example.org", 49, "Nickname already exists"),
    (f"x.seven:{SHA512}:X Seven:bruno@example.org", 50, "Email already exists"),
    pytest.param(f"x.eight:{SHA512}:X 8ight:x8@example.org", 9, "Invalid name", marks=FILES_ONLY),
    pytest.param(f"x_nine:{SHA512}:X Nine:x9@example.org", 27, "Invalid nickname", marks=FILES_ONLY),
    pytest.param(f"x.ten:{SHA512}:X Ten:not an address", 8, "Invalid email", marks=FILES_ONLY),
    pytest.param(f"x.eleven:{SHA512}:X Eleven", 30, "Invalid user data", marks=FILES_ONLY),
    pytest.param(f"x.twelve:{SHA512}:X Twelve:x12@example.org:extra", 30, "Invalid user data", marks=FILES_ONLY),
]


@pytest.mark.parametrize("line,code,text", REFUSED_LINES, ids=[f"{values[1]}-{values[0][:8]}" for values in
                              (getattr(row, "values", row) for row in REFUSED_LINES)])
def test_a_refused_line_is_named_and_nothing_is_added(people, line, code, text):
    # The refused line is the third: the good lines around it are not added either.
    path = write_file(people, [good("g.one", "g1@example.org"), "", line, good("g.two", "g2@example.org")])
    before = snapshot(people)

    done = import_file(people, ROOT, path)

    assert (done.status, done.stdout) == (77, LOGIN_PROMPTS + "Line 3: " + error_line(code, text) + REFUSED)
    assert snapshot(people) == before


def test_duplicates_within_the_file_are_refused_at_their_later_line(people):
    path = write_file(people, [good("g.one", "g1@example.org"), good("g.two", "g2@example.org"),
                               good("g.one", "g3@example.org"), good("g.four", "g2@example.org"),
                               good("ana.silva", "ana@example.org")])
    before = snapshot(people)

    done = import_file(people, ROOT, path, "language=portuguese")

    assert done.status == 77
    assert done.stdout.splitlines() == [
        "Informe seu apelido: Digite sua senha: "
        "Linha 3: ERROR (#49): Este apelido ja existe.",
        "Linha 4: ERROR (#50): Este email ja esta cadastrado.",
        "Linha 5: ERROR (#49): Este apelido ja existe.",
        "ERROR (#77): A importacao foi recusada: nenhuma conta foi adicionada.",
    ], done.stdout
    assert snapshot(people) == before


def test_only_the_administrator_imports(people):
    path = write_file(people, [good("g.one", "g1@example.org")])
    before = snapshot(people)
    for caller in (ANA, BRUNO):
        done = import_file(people, caller, path)
        assert (done.status, done.stdout) == (44, LOGIN_PROMPTS + error_line(44, "Permission denied")), caller
    assert snapshot(people) == before


def test_a_file_that_cannot_be_read_is_refused(people):
    before = snapshot(people)
    for path in (people.directory / "missing.htpasswd", people.directory):
        done = import_file(people, ROOT, path)
        assert (done.status, done.stdout) == (29, LOGIN_PROMPTS + error_line(29, "Could not open file")), path
    assert snapshot(people) == before


def test_a_stale_lock_under_a_taken_id_goes_in_the_same_commit(people):
    # A lock left under the free id 2 would lock the imported account from birth.
    people.write_data_file("locked.users", "2:1700000000:0\n")
    path = write_file(people, [good("g.one", "g1@example.org")])

    done = import_file(people, ROOT, path)

    assert done.status == 0, done.stdout
    assert people.users_lines()[2].startswith("2:g.one:")
    assert "2:" not in (people.stored_file("locked.users") or b"").decode("ascii")
