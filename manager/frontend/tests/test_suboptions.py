"""Suboptions: the BSD split, the value checks, joined words, set twice, the count check and where
each command settles its language."""

import pytest

from conftest import CONFIGURE_HINT, error_line

INVALID_ARGUMENT = error_line(19, "Invalid argument")
TOO_FEW = error_line(24, "Too few arguments")
TOO_FEW_PT = error_line(24, "Numero insuficiente de argumentos")


def reading(name):
    """What -o prints for a configuration file that does not exist: shows the name as stored."""
    return f" > While reading {name}...\n" + error_line(29, "Could not open file") + CONFIGURE_HINT["english"]


@pytest.mark.parametrize("argument", ["foo", "language", "configuration", "", ",, \t", "=x", "user,x=1", "uid"])
def test_suboption_without_value(kelbax, argument):
    # Known key or not, an argument without "=" after its key fails before anything else.
    done = kelbax.run("-o", argument)
    assert (done.status, done.stdout) == (19, INVALID_ARGUMENT)


@pytest.mark.parametrize(
    "argument,stored",
    [
        ("configuration=my file.cfg", "my file.cfg"),
        ("configuration=a   b  c.cfg", "a b  c.cfg"),  # the first run shrinks to one blank
        ("configuration=a,b", "a b"),
        ("configuration=a\tb", "a b"),
        ("configuration=a,, \t,b", "a b"),
        (",\t configuration=lead.cfg", "lead.cfg"),
        ("configuration=trail.cfg ,, ", "trail.cfg"),
        ("configuration=dir/../x.cfg", "dir/../x.cfg"),
    ],
)
def test_value_joined_with_the_rest(kelbax, argument, stored):
    done = kelbax.run("-o", argument)
    assert (done.status, done.stdout) == (29, reading(stored))


def test_joined_configuration_name_is_read(configured):
    configured.write_configuration("my site.cfg", KEL_BAX_PROJECT_NAME="Joined")
    done = configured.run("-o", "configuration=my site.cfg")
    assert done.status == 0
    assert done.stdout.startswith("Project name: Joined.\n")


@pytest.mark.parametrize(
    "command,argument",
    [
        ("-q", "user=ana,language=english"),
        ("-m", "username=Ana Bia1"),
        ("-m", "confirm-username=Ana,Bia.Silva"),
        ("-o", "configuration=a b,c"),  # separators inside the rest stay, and a comma is no path character
    ],
)
def test_rest_outside_the_characters(kelbax, command, argument):
    done = kelbax.run(command, argument)
    assert (done.status, done.stdout) == (19, INVALID_ARGUMENT)


@pytest.mark.parametrize(
    "command,argument",
    [
        ("-q", "user=ana bob"),
        ("-o", "language=por tuguese"),
        ("-e", "email=ana@x org"),
        ("-n", "friend-email=a b"),
        ("-g", "profile=1 2"),
        ("-c", "key=a b"),
    ],
)
def test_no_joined_words_where_the_key_has_no_blank(kelbax, command, argument):
    # Joined, the value would hold a blank its own check refuses.
    done = kelbax.run(command, argument)
    assert (done.status, done.stdout) == (19, INVALID_ARGUMENT)


def test_separators_after_the_value_leave_no_rest(kelbax):
    done = kelbax.run("-q", "user=ana, \t,")
    assert (done.status, done.stdout) == (29, error_line(29, "Could not open file"))


@pytest.mark.parametrize(
    "command,argument",
    [
        ("-q", "user=" + "a" * 33),
        ("-q", "user=ana!"),
        ("-q", "user="),
        ("-q", "user=,ana"),
        ("-o", "language=english1"),
        ("-o", "language=" + "e" * 33),
        ("-o", "configuration=a:b"),
        ("-o", "configuration=" + "c" * 256),
        ("-v", "username=" + "A" * 33),
        ("-v", "username=Ana1"),
        ("-e", "email=a+b@c"),
        ("-g", "profile=x"),
        ("-g", "profile=" + "1" * 21),
        ("-g", "profile=-1"),
        ("-c", "key=a$b"),
        ("-c", "key=" + "k" * 257),
        ("-n", "friend-email=" + "f" * 49),
    ],
)
def test_value_outside_its_rules(kelbax, command, argument):
    done = kelbax.run(command, argument)
    assert (done.status, done.stdout) == (19, INVALID_ARGUMENT)


@pytest.mark.parametrize(
    "command,key,maximum,filler,code,text",
    [
        ("-o", "configuration", 255, "c", 20, "Invalid configuration file"),
        ("-o", "language", 32, "e", 18, "Invalid language"),
        ("-q", "user", 32, "a", 27, "Invalid nickname"),
        ("-m", "username", 32, "A", 7, "Invalid username"),
        ("-m", "confirm-username", 32, "A", 22, "User names don't match."),
        ("-e", "email", 48, "e", 8, "Invalid email"),
        ("-e", "confirm-email", 48, "e", 23, "Emails don't match."),
        ("-g", "profile", 20, "1", 25, "Invalid profile"),
        ("-n", "friend-email", 48, "f", 26, "Invalid friend email"),
        ("-c", "key", 256, "k", 38, "Invalid key"),
    ],
)
def test_joined_words_longer_than_the_key_allows(kelbax, command, key, maximum, filler, code, text):
    # One blank joins the two words: one character over the maximum.
    done = kelbax.run(command, f"{key}={filler * (maximum - 12)} {filler * 12}")
    assert (done.status, done.stdout) == (code, error_line(code, text))


def test_joined_name_that_just_fits(kelbax):
    # 20 + 1 + 11 = 32 passes its checks; -m then stops at its count check.
    done = kelbax.run("-m", f"username={'A' * 20} {'B' * 11}")
    assert (done.status, done.stdout) == (24, TOO_FEW)


def test_joined_configuration_name_that_just_fits(kelbax):
    done = kelbax.run("-o", f"configuration={'c' * 20} {'d' * 234}")
    assert (done.status, done.stdout) == (29, reading(f"{'c' * 20} {'d' * 234}"))


def test_full_name_of_twenty_and_twelve_letters_is_too_long(kelbax):
    done = kelbax.run("-v", "user=ana", "username=" + "A" * 20 + " " + "B" * 12)
    assert (done.status, done.stdout) == (7, error_line(7, "Invalid username"))


def test_single_word_of_thirty_three_letters(kelbax):
    done = kelbax.run("-v", "user=ana", "username=" + "A" * 33)
    assert (done.status, done.stdout) == (19, INVALID_ARGUMENT)


@pytest.mark.parametrize(
    "arguments",
    [
        ["language=portuguese", "language=english"],
        ["language=portuguese", "language="],
        ["configuration=a.cfg", "configuration=b.cfg"],
        ["configuration=a.cfg,", "configuration=a.cfg"],
    ],
)
def test_key_set_twice(kelbax, arguments):
    done = kelbax.run("-s", *arguments)
    assert (done.status, done.stdout) == (39, error_line(39, "Argument set twice"))


def test_set_twice_wins_over_a_bad_second_value(kelbax):
    done = kelbax.run("-q", "user=ana", "user=!!")
    assert done.status == 39


@pytest.mark.parametrize(
    "arguments", [["foo=bar", "uid=7"], ["user=!!"], ["uid="], ["friend-email=x y z"], ["UID=1"], ["lang="]]
)
def test_keys_the_command_does_not_accept_are_ignored(configured, arguments):
    expected = configured.run("-o")
    assert expected.status == 0
    assert configured.run("-o", *arguments) == expected


def test_first_failing_argument_decides(kelbax):
    done = kelbax.run("-q", "user=!!", "language")
    assert done.stdout == INVALID_ARGUMENT


def test_length_of_joined_words_is_judged_before_their_characters(kelbax):
    done = kelbax.run("-g", "profile=1 2 3 4 5 6 7 8 9 10 11", "user=!")
    assert (done.status, done.stdout) == (25, error_line(25, "Invalid profile"))


@pytest.mark.parametrize(
    "arguments",
    [
        ["-q", "language=portuguese"],
        ["-t", "language=portuguese"],
        ["-a", "language=portuguese", "username=Ana", "confirm-username=Ana", "email=a@b", "confirm-email=a@b"],
        ["-i", "language=portuguese", "profile=3"],
        ["-n", "language=portuguese", "username=Ana", "confirm-username=Ana", "email=a@b", "confirm-email=a@b"],
        ["-v", "language=portuguese", "user=ana"],
        ["-d", "language=portuguese", "username=Ana"],
    ],
)
def test_count_check_before_the_language_is_english(kelbax, arguments):
    done = kelbax.run(*arguments)
    assert (done.status, done.stdout) == (24, TOO_FEW)


@pytest.mark.parametrize(
    "arguments",
    [
        ["-N", "language=portuguese"],
        ["-C", "language=portuguese", "username=Ana Silva", "confirm-username=Ana Silva", "email=a@b"],
        ["-C", "language=kelBaxPortuguese"],
    ],
)
def test_count_check_after_the_language_is_in_that_language(kelbax, arguments):
    done = kelbax.run(*arguments)
    assert (done.status, done.stdout) == (24, TOO_FEW_PT)


@pytest.mark.parametrize("command", ["-N", "-C"])
def test_count_check_without_language_is_english(kelbax, command):
    assert kelbax.run(command, "language=klingon").stdout == TOO_FEW


@pytest.mark.parametrize(
    "arguments",
    [
        ["-U"],
        ["-U", "user=!!", "language=portuguese"],
        ["-l", "user=ana"],
        ["-u", "user=ana", "language=portuguese"],
        ["-r", "user=ana"],
        ["-m", "user=ana", "username=Ana Silva", "confirm-username=Ana Silva"],
        ["-e", "user=ana", "email=a@b", "confirm-email=a@b"],
        ["-c", "user=ana", "key=abc./"],
        ["-g", "user=ana", "profile=2"],
        ["-g", "user=ana", "profile=2", "configuration=missing.cfg"],
    ],
)
def test_maintenance_commands_with_their_keys_go_on_to_the_configuration(kelbax, arguments):
    done = kelbax.run(*arguments)
    text = "Nao foi possivel abrir arquiv" if "language=portuguese" in arguments else "Could not open file"
    assert (done.status, done.stdout) == (29, error_line(29, text))
    assert list(kelbax.directory.iterdir()) == []


@pytest.mark.parametrize(
    "arguments,status",
    [(["-g", "profile=x"], 19), (["-c", "key=a!"], 19), (["-m", "username=Ana", "username=Bia"], 39), (["-l", "user"], 19)],
)
def test_maintenance_commands_check_their_values_first(kelbax, arguments, status):
    assert kelbax.run(*arguments).status == status


@pytest.mark.parametrize(
    "language,portuguese",
    [
        ("portuguese", True), ("kelBaxPortuguese", True), ("english", False), ("kelBaxEnglish", False),
        ("klingon", False), ("Portuguese", False), ("PORTUGUESE", False),
    ],
)
def test_language_names(kelbax, language, portuguese):
    done = kelbax.run("-o", f"language={language}")
    text = "Nao foi possivel abrir arquiv" if portuguese else "Could not open file"
    hint = CONFIGURE_HINT["portuguese" if portuguese else "english"]
    assert done.stdout.endswith(error_line(29, text) + hint)




KEYS = ["configuration", "language", "uid", "user", "username", "confirm-username", "email", "confirm-email",
        "profile", "friend-email", "key"]
COMMON = {"configuration", "language"}
NEW_PERSON_KEYS = {"username", "confirm-username", "email", "confirm-email"}

# The keys each command checks; every other key is ignored, whatever its value.
ACCEPTED_KEYS = {
    "-h": COMMON, "-o": COMMON, "-Q": COMMON, "-s": COMMON, "-U": COMMON,
    "-N": COMMON | {"user"}, "-t": COMMON | {"user"}, "-j": COMMON | {"user"}, "-q": COMMON | {"user"},
    "-p": COMMON | {"user"}, "-l": COMMON | {"user"}, "-u": COMMON | {"user"}, "-r": COMMON | {"user"},
    "-C": COMMON | NEW_PERSON_KEYS,
    "-a": COMMON | NEW_PERSON_KEYS | {"profile"}, "-i": COMMON | NEW_PERSON_KEYS | {"profile"},
    "-n": COMMON | NEW_PERSON_KEYS | {"friend-email"},
    "-v": COMMON | {"user", "username"}, "-d": COMMON | {"user", "username"},
    "-m": COMMON | {"user", "username", "confirm-username"},
    "-e": COMMON | {"user", "email", "confirm-email"},
    "-c": COMMON | {"user", "key"},
    "-g": COMMON | {"user", "profile"},
    "-S": COMMON | {"username", "email", "profile"},
}


@pytest.mark.parametrize("command", sorted(ACCEPTED_KEYS))
def test_each_command_checks_exactly_its_own_keys(kelbax, command):
    # "!" belongs to no key's characters: a key the command takes fails with 19, any other is skipped
    # and the run goes on to its count check or its configuration file.
    checked = set()
    for key in KEYS:
        done = kelbax.run(command, f"{key}=!")
        if done.status == 19:
            assert done.stdout == INVALID_ARGUMENT
            checked.add(key)
        else:
            assert done.status in (24, 29), (key, done)
    assert checked == ACCEPTED_KEYS[command]
    assert list(kelbax.directory.iterdir()) == []
