"""-s and -S (users list and search), -q and -Q (pending registration requests): their tables line by
line, and failures that print nothing but their error line; on each store (a users file that is no
users file, and the large one read as it streams, on the files alone)."""

import pytest

from conftest import error_line
from registration_support import request_registration

# (userId, nickname, profile, name, email). The gap before id 10 is where requests made by -n land,
# from the top down, so that the requests file and the users file list them in opposite orders.
ACCOUNTS = [
    (0, "ana.silva", 1, "Ana Maria Silva", "ana@example.org"),
    (1, "bruno.costa", 2, "Bruno Costa", "bruno.costa@mail.example.com"),
    (2, "kiki.mendes", 123, "Carla Mendes", "carla@example.org"),
    (10, "maximiliano.albuquerque", 4, "Maximiliano Albuquerque", "max@elsewhere.net"),
]

USERS_HEADING = "    " + "NICKNAME".ljust(20) + "NAME".ljust(40) + "EMAIL".ljust(40) + "PROFILE".ljust(8) + "\n"
# The search's NAME heading is narrower than the rows beneath it.
SEARCH_HEADING = "    " + "NICKNAME".ljust(20) + "NAME".ljust(34) + "EMAIL".ljust(40) + "PROFILE".ljust(8) + "\n"
REQUESTS_HEADING = "    " + "NICKNAME".ljust(20) + "NAME".ljust(40) + "EMAIL".ljust(40) + "\n"


def user_row(number, account):
    _, nickname, profile, name, email = account
    return f"{number:>2}. {nickname:<20}{name:<40}{email:<40}{profile:<2}\n"


def requester_row(number, nickname, name, email):
    return f"{number:>2}. {nickname:<20}{name:<40}{email:<40}\n"


def populate(kelbax):
    for user_id, nickname, profile, name, email in ACCOUNTS:
        kelbax.add_account(user_id, nickname, "Secret.1", profile, name, email)
    kelbax.sync()
    return kelbax


@pytest.fixture
def population(every_store):
    return populate(every_store)


@pytest.fixture
def population_in_files(configured):
    return populate(configured)


def test_literal_heading_and_row_widths(population):
    # The widths spelled out once, independently of the helpers above.
    lines = population.run("-s").stdout.split("\n")
    assert lines[2] == "    NICKNAME" + " " * 12 + "NAME" + " " * 36 + "EMAIL" + " " * 35 + "PROFILE "
    assert lines[3] == " 1. ana.silva" + " " * 11 + "Ana Maria Silva" + " " * 25 + "ana@example.org" + " " * 25 + "1 "
    # A nickname wider than its column pushes the rest of its row along; the profile is never cut.
    assert lines[6] == (" 4. maximiliano.albuquerque" + "Maximiliano Albuquerque" + " " * 17 + "max@elsewhere.net"
                        + " " * 23 + "4 ")
    assert lines[5].endswith("carla@example.org" + " " * 23 + "123")
    lines = population.run("-S").stdout.split("\n")
    assert lines[2] == "    NICKNAME" + " " * 12 + "NAME" + " " * 30 + "EMAIL" + " " * 35 + "PROFILE "


@pytest.mark.parametrize("language,heading,results", [
    ([], "Users list:", "Result(s)"),
    (["language=portuguese"], "Lista de usuarios:", "Resultado(s)"),
])
def test_show_lists_every_user_in_file_order(population, language, heading, results):
    done = population.run("-s", *language)
    expected = [f"{heading}\n", "\n", USERS_HEADING]
    expected += [user_row(number, account) for number, account in enumerate(ACCOUNTS, 1)]
    expected += ["\n", f" 4 {results}.\n"]
    assert done.status == 0
    assert done.stdout.splitlines(keepends=True) == expected


def test_show_with_an_empty_users_file(every_store):
    every_store.write_data_file("users", "")
    every_store.sync()
    done = every_store.run("-s")
    assert (done.status, done.stdout) == (0, "Users list:\n\n" + USERS_HEADING + "\n 0 Result(s).\n")


def many_accounts(count):
    """More accounts than one read of the file, or the part of it kept while it is checked, holds."""
    words = ["Alfa", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliett", "Kilo"]
    return [(number, f"user.number{number % 977}", number % 5, f"User {words[number % 11]} Number",
             f"u{number}@x{number % 7}.org") for number in range(count)]


@pytest.mark.parametrize("arguments,selected", [
    (["-s"], lambda account: True),
    (["-S"], lambda account: True),
    (["-S", "username=o n"], lambda account: "o N" in account[3]),
    (["-S", "email=X3", "profile=2"], lambda account: "x3" in account[4] and account[2] == 2),
])
def test_listings_of_a_large_users_file(configured, arguments, selected):
    accounts = many_accounts(60000)
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text(
        "\n".join(f"{i}:{nickname}:$6$abcdefghijklmnop${'x' * 86}:{profile}:{name}:{email}"
                  for i, nickname, profile, name, email in accounts))
    done = configured.run(*arguments)
    found = [account for account in accounts if selected(account)]
    rows = "".join(user_row(number, account) for number, account in enumerate(found, 1))
    if arguments == ["-s"]:
        expected = "Users list:\n\n" + USERS_HEADING + rows + f"\n {len(found)} Result(s).\n"
    else:
        expected = "Search results:\n\n" + SEARCH_HEADING + rows + f"\n Total: {len(found)}.\n"
    assert done.status == 0
    assert done.stdout == expected


@pytest.mark.parametrize("arguments", [["-s"], ["-S"], ["-S", "username=charlie"]])
def test_a_bad_last_line_of_a_large_users_file_prints_no_table(configured, arguments):
    configured.data_directory.mkdir(parents=True, exist_ok=True)
    (configured.data_directory / "users").write_text(
        "".join(f"{i}:{nickname}::{profile}:{name}:{email}\n" for i, nickname, profile, name, email in many_accounts(60000))
        + "60000:user.last::2:User Last")
    done = configured.run(*arguments)
    assert (done.status, done.stdout) == (34, error_line(34, "The user file is corrupted."))


@pytest.mark.parametrize("filters,numbers", [
    ([], [0, 1, 2, 3]),
    (["profile=0"], [0, 1, 2, 3]),
    (["profile=2"], [1]),
    (["profile=123"], [2]),
    (["profile=5"], []),
    (["username=silva"], [0]),
    (["username=Ana Maria"], [0]),
    (["username=MENDES"], [2]),
    (["email=EXAMPLE.ORG"], [0, 2]),
    (["email=example"], [0, 1, 2]),
    # Every filter given must hold.
    (["username=costa", "email=example.org"], []),
    (["username=costa", "email=example.com", "profile=2"], [1]),
    (["username=costa", "profile=1"], []),
    # The nickname is not searched.
    (["username=kiki"], []),
])
def test_search(population, filters, numbers):
    done = population.run("-S", *filters)
    found = [ACCOUNTS[number] for number in numbers]
    expected = ["Search results:\n", "\n", SEARCH_HEADING]
    expected += [user_row(number, account) for number, account in enumerate(found, 1)]
    expected += ["\n", f" Total: {len(found)}.\n"]
    assert done.status == 0
    assert done.stdout.splitlines(keepends=True) == expected


def test_search_in_portuguese(population):
    done = population.run("-S", "profile=1", "language=portuguese")
    assert done.stdout.splitlines(keepends=True) == [
        "Resultados da pesquisa:\n", "\n", SEARCH_HEADING, user_row(1, ACCOUNTS[0]), "\n", " Total: 1.\n"]


def request_three(kelbax):
    """Three requests by -n, in the order Ana, Bruno, Ana as friends; they take ids 9, 8 and 7."""
    made = [
        ("Daniel Souza Ramos", "daniel@example.org", "ana@example.org"),
        ("Elisa Faria Moura", "elisa@example.org", "bruno.costa@mail.example.com"),
        ("Fabio Lima Torres", "fabio@example.org", "ana@example.org"),
    ]
    nicknames = [request_registration(kelbax, name, email, friend) for name, email, friend in made]
    assert nicknames == ["daniel.ramos", "elisa.moura", "fabio.torres"]
    return kelbax


@pytest.fixture
def requests(population, mail):
    return request_three(population)


@pytest.fixture
def requests_in_files(population_in_files, mail):
    return request_three(population_in_files)


FABIO = ("fabio.torres", "Fabio Lima Torres", "fabio@example.org")
ELISA = ("elisa.moura", "Elisa Faria Moura", "elisa@example.org")
DANIEL = ("daniel.ramos", "Daniel Souza Ramos", "daniel@example.org")


@pytest.mark.parametrize("arguments,heading,rows", [
    # Requesters come in the users file's order (ascending id), not in the order they asked.
    (["-q", "user=ana.silva"], "Pending registration requests for ana.silva:", [FABIO, DANIEL]),
    (["-q", "user=bruno.costa"], "Pending registration requests for bruno.costa:", [ELISA]),
    (["-q", "user=kiki.mendes"], "Pending registration requests for kiki.mendes:", []),
    (["-Q"], "Pending registration requests for:", [FABIO, ELISA, DANIEL]),
    (["-q", "user=ana.silva", "language=portuguese"], "Solicitacoes de registro para ana.silva:", [FABIO, DANIEL]),
    (["-Q", "language=portuguese"], "Solicitacoes de registro para:", [FABIO, ELISA, DANIEL]),
])
def test_pending_requests(requests, arguments, heading, rows):
    done = requests.run(*arguments)
    expected = [f"{heading}\n", "\n", REQUESTS_HEADING]
    expected += [requester_row(number, *row) for number, row in enumerate(rows, 1)]
    expected += ["\n", f" Total: {len(rows)}.\n"]
    assert done.status == 0
    assert done.stdout.splitlines(keepends=True) == expected


def test_pending_requests_of_an_unknown_friend(requests):
    done = requests.run("-q", "user=nobody.here")
    assert (done.status, done.stdout) == (41, error_line(41, "User not found"))


@pytest.mark.parametrize("arguments", [["-q", "user=ana.silva"], ["-Q"]])
def test_no_request_at_all_prints_no_heading(population, arguments):
    done = population.run(*arguments)
    assert (done.status, done.stdout) == (54, error_line(54, "There is no registration request pending"))
    done = population.run(*arguments, "language=portuguese")
    assert (done.status, done.stdout) == (54, error_line(54, "Nao ha nenhuma solicitacao de registro"))


@pytest.mark.parametrize("arguments", [["-s"], ["-S"], ["-S", "username=silva"], ["-q", "user=ana.silva"], ["-Q"]])
def test_a_failed_listing_prints_no_partial_table(requests_in_files, arguments):
    requests = requests_in_files
    users = requests.data_directory / "users"
    users.write_text(users.read_text() + "\nthis is no account\n")
    done = requests.run(*arguments)
    assert (done.status, done.stdout) == (34, error_line(34, "The user file is corrupted."))
    users.unlink()
    done = requests.run(*arguments)
    assert (done.status, done.stdout) == (29, error_line(29, "Could not open file"))


@pytest.mark.parametrize("arguments,with_file_name", [
    (["-s"], True), (["-S", "email=x"], True), (["-q", "user=ana.silva"], False), (["-Q"], False)])
def test_missing_configuration_in_the_chosen_language(kelbax, arguments, with_file_name):
    done = kelbax.run(*arguments, "configuration=elsewhere.cfg", "language=portuguese")
    expected = error_line(29, "Nao foi possivel abrir arquiv")
    if with_file_name:
        expected = " > While reading elsewhere.cfg...\n" + expected
    assert (done.status, done.stdout) == (29, expected)
