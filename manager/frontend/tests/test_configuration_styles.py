"""How each command reports a configuration file it cannot use: with the file name, plainly, or as
an invalid configuration file."""

import os

import pytest

from conftest import CONFIGURE_HINT, error_line

NEW_PERSON = ["username=Ana Silva", "confirm-username=Ana Silva", "email=ana@example.org",
              "confirm-email=ana@example.org"]

# Each command with arguments that pass its count check, and its reporting style.
WITH_FILE_NAME = [["-h"], ["-o"], ["-j"], ["-j", "user=ana"], ["-s"], ["-S"], ["-S", "profile=2"]]
PLAINLY = [["-t", "user=ana"], ["-n", *NEW_PERSON, "friend-email=bia@example.org"], ["-q", "user=ana"], ["-Q"],
           ["-v", "user=ana", "username=Ana"], ["-d", "user=ana", "username=Ana"], ["-p"], ["-p", "user=ana"]]
AS_INVALID_FILE = [["-a", *NEW_PERSON, "profile=3"], ["-i", *NEW_PERSON, "profile=3"]]

MISSING = (29, "Could not open file", "Nao foi possivel abrir arquiv")
UNKNOWN_KEY = (15, "Invalid configuration option", "Opcao de configuracao invalida")


def expected(style, name, code, text):
    if style == "file":
        return f" > While reading {name}...\n" + error_line(code, text)
    if style == "plain":
        return error_line(code, text)
    return error_line(20, text)


def cases():
    for arguments in WITH_FILE_NAME:
        yield "file", arguments
    for arguments in PLAINLY:
        yield "plain", arguments
    for arguments in AS_INVALID_FILE:
        yield "invalid", arguments


@pytest.mark.parametrize("style,arguments", list(cases()))
def test_missing_file(kelbax, style, arguments):
    done = kelbax.run(*arguments)
    code, text, _ = MISSING
    if style == "invalid":
        code, text = 20, "Invalid configuration file"
    # -h and -o are where a new administrator looks first: they say how to configure.
    hint = CONFIGURE_HINT["english"] if arguments[0] in ("-h", "-o") else ""
    assert (done.status, done.stdout) == (code, expected(style, "kel-bax.cfg", code, text) + hint)


@pytest.mark.parametrize("style,arguments", list(cases()))
def test_bad_line_in_a_named_file_and_the_chosen_language(kelbax, style, arguments):
    kelbax.write_configuration("site.cfg", extra="KEL_BAX_SOMETHING_ELSE=1\n")
    done = kelbax.run(*arguments, "configuration=site.cfg", "language=portuguese")
    code, english, portuguese = UNKNOWN_KEY
    # -h settles its language only once the file has been read.
    text = english if arguments[0] == "-h" else portuguese
    if style == "invalid":
        code, text = 20, "Arquivo de configuracao invalido"
    assert (done.status, done.stdout) == (code, expected(style, "site.cfg", code, text))


@pytest.mark.parametrize(
    "line,code,text",
    [
        ("KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER=12x", 16, "Invalid user id"),
        ("KEL_BAX_DATA_DIRECTORY=", 2, "Invalid file path"),
        ("KEL_BAX_USERS_DATA_FILENAME=a:b", 3, "Invalid file name"),
        ("KEL_BAX_PROJECT_NAME=Proj3to", 35, "Invalid project name"),
        ("KEL_BAX_DEFAULT_ENCODING_ALGORITHM=2", 13, "Unsupported algorithm"),
    ],
)
def test_reader_code_becomes_the_exit_status(kelbax, line, code, text):
    kelbax.write_configuration(extra=line + "\n")
    done = kelbax.run("-o")
    assert (done.status, done.stdout) == (code, f" > While reading kel-bax.cfg...\n" + error_line(code, text))
    done = kelbax.run("-Q")
    assert (done.status, done.stdout) == (code, error_line(code, text))


def test_carriage_return_line_ends_fail_on_the_first_setting(kelbax):
    path = kelbax.write_configuration()
    path.write_bytes(b"# made elsewhere\r\n" + path.read_bytes().replace(b"\n", b"\r\n"))
    done = kelbax.run("-o")
    assert (done.status, done.stdout) == (16, " > While reading kel-bax.cfg...\n" + error_line(16, "Invalid user id"))


@pytest.mark.parametrize("kind", ["fifo", "endless device", "directory", "link to a device"])
def test_what_is_not_a_regular_file_is_refused_at_once(kelbax, kind):
    # A FIFO without a writer would block the run for ever, a device that never ends would fill memory.
    path = kelbax.directory / "site.cfg"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "endless device":
        path = "/dev/zero"
    elif kind == "directory":
        path.mkdir()
    else:
        path.symlink_to("/dev/zero")
    done = kelbax.run("-o", f"configuration={path}")
    assert (done.status, done.stdout) == (29, f" > While reading {path}...\n" + error_line(29, MISSING[1])
                                          + CONFIGURE_HINT["english"])
