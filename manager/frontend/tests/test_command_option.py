"""Reading the command option: the table of short and long names, prefixes, ambiguity."""

import pytest

from conftest import INVALID_OPTION, error_line

# Every long name with the letter it stands for.
LONG_NAMES = {
    "help": "h", "options": "o", "Ncurses": "N", "Configure": "C", "add": "a", "invite": "i",
    "accept": "t", "reject": "j", "new": "n", "request": "q", "Request": "Q", "approve": "v",
    "disapprove": "d", "unlocking": "U", "lock": "l", "unlock": "u", "password": "p", "reset": "r",
    "modify": "m", "edit": "e", "confirm": "c", "group": "g", "show": "s", "Search": "S",
    "delete": "D", "Import": "I",
}

# Argument lists on which the commands answer differently (without a terminal, so -N is only ever
# run up to its count check).
FINGERPRINT_ARGUMENTS = [
    [],
    ["language=portuguese"],
    ["configuration=fingerprint.cfg"],
    ["user=x!"],
    ["username=A1"],
    ["key=!"],
    ["user=ana"],
    ["user=ana", "username=Ana"],
    ["user=ana", "key=k"],
    ["user=ana", "profile=x"],
    ["email=x!"],
    ["username=Ana", "confirm-username=Ana", "email=a@b", "confirm-email=a@b"],
    ["username=Ana", "confirm-username=Ana", "email=a@b", "confirm-email=a@b", "friend-email=x!"],
    ["username=Ana", "confirm-username=Ana", "email=a@b", "confirm-email=a@b", "profile=2"],
]


def fingerprint(kelbax, option, letter):
    kelbax.write_configuration("fingerprint.cfg")
    results = []
    for arguments in FINGERPRINT_ARGUMENTS:
        if letter == "N" and "user=ana" in arguments:
            continue
        done = kelbax.run(option, *arguments)
        results.append((done.status, done.stdout))
    return results


def test_no_argument_prints_nothing(kelbax):
    done = kelbax.run()
    assert (done.status, done.stdout) == (0, "")


@pytest.mark.parametrize("arguments", [["user=ana"], ["foo", "bar"], ["-"], ["--", "-h"]])
def test_no_option_at_all_prints_nothing(kelbax, arguments):
    done = kelbax.run(*arguments)
    assert (done.status, done.stdout) == (0, "")


@pytest.mark.parametrize(
    "option",
    [
        "-x", "-H", "-O", "-W", "-?", "--configure", "--ncurses", "--search", "--Show", "--HELP",
        "--u", "--re", "--r", "--a", "--helpme", "--unlockingx", "--help=x", "--show=", "--=x",
    ],
)
def test_invalid_option(kelbax, option):
    done = kelbax.run(option)
    assert (done.status, done.stdout) == (37, INVALID_OPTION)


def test_invalid_option_ignores_the_arguments_after_it(kelbax):
    done = kelbax.run("-x", "language=portuguese", "foo")
    assert (done.status, done.stdout) == (37, INVALID_OPTION)


@pytest.mark.parametrize("name,letter", sorted(LONG_NAMES.items()))
def test_long_name_is_its_short_option(kelbax, name, letter):
    assert fingerprint(kelbax, f"--{name}", letter) == fingerprint(kelbax, f"-{letter}", letter)


@pytest.mark.parametrize(
    "prefix,letter",
    [
        ("disap", "d"), ("h", "h"), ("o", "o"), ("N", "N"), ("C", "C"), ("ad", "a"), ("acc", "t"),
        ("rej", "j"), ("req", "q"), ("R", "Q"), ("app", "v"), ("unlocki", "U"), ("lo", "l"),
        ("pa", "p"), ("res", "r"), ("m", "m"), ("ed", "e"), ("co", "c"), ("g", "g"), ("sh", "s"),
        ("S", "S"), ("i", "i"), ("ne", "n"),
    ],
)
def test_unique_prefix_selects_its_command(kelbax, prefix, letter):
    assert fingerprint(kelbax, f"--{prefix}", letter) == fingerprint(kelbax, f"-{letter}", letter)


def test_full_name_wins_over_the_longer_name_it_prefixes(kelbax):
    # --unlock is -u (accepts user), not -U (ignores it): only -u rejects a bad user value.
    assert kelbax.run("--unlock", "user=x!").status == 19
    assert kelbax.run("--unlocking", "user=x!").status == 29
    assert kelbax.run("--unlock").stdout == error_line(24, "Too few arguments")
    assert kelbax.run("--unlocking").stdout == error_line(29, "Could not open file")


def test_disapprove_prefix_takes_its_suboptions(kelbax):
    done = kelbax.run("--disap", "user=ana", "username=Ana")
    assert (done.status, done.stdout) == (29, error_line(29, "Could not open file"))


@pytest.mark.parametrize(
    "arguments",
    [["-h", "-o"], ["-ho"], ["--help", "--options"], ["-o", "-h"], ["-s", "--show"], ["-hx"]],
)
def test_second_option_is_an_invalid_suboption(kelbax, arguments):
    done = kelbax.run(*arguments)
    assert (done.status, done.stdout) == (19, error_line(19, "Invalid argument"))
