"""kelBax --version, and kelBax(1) in step with what the program accepts and prints (install/tests
checks the installed pages with groff)."""

import os
import re
from pathlib import Path

import pytest

from conftest import CONFIGURE_HINT, error_line

BUILD_SETTINGS = [value for value in os.environ.get("KELBAX_BUILD_SETTINGS", "").split("\t") if value]
VERSION = os.environ.get("KELBAX_VERSION", "")
MANUAL = Path(os.environ.get("KELBAX_MANUAL_DIRECTORY", "/nonexistent"))


def page(name):
    path = MANUAL / name
    assert path.is_file(), f"{path} is not built"
    return path.read_text("utf-8")


@pytest.mark.parametrize("option", ["--version", "-V", "--vers"])
def test_version_prints_the_version_and_the_build_settings_without_a_configuration(kelbax, option):
    assert VERSION and BUILD_SETTINGS, "the build must pass its version and settings"
    done = kelbax.run(option, "language=portuguese", "configuration=missing.cfg")
    assert (done.status, done.stdout) == (0, f"kelBax {VERSION}\n" + "".join(f"{s}\n" for s in BUILD_SETTINGS))
    assert list(kelbax.directory.iterdir()) == []


def exit_statuses():
    text = page("kelBax.1")
    section = text[text.index('.SH "EXIT STATUS"'):]
    section = section[:section.index("\n.SH ", 1)]
    return {int(code): entry.replace("\\-", "-").replace("\\e", "\\")
            for code, entry in re.findall(r"^\.TP\n\.B (\d+)\n(.*)$", section, re.M)}


def test_every_exit_status_is_listed_once_in_order():
    codes = list(exit_statuses())
    assert codes == list(range(len(codes))) and len(codes) > 72


@pytest.mark.parametrize(
    "arguments,code",
    [(["-o", "configuration=missing.cfg"], 29), (["-m", "user=ana"], 24), (["-o", "language"], 19)],
)
def test_listed_texts_are_what_the_program_prints(kelbax, arguments, code):
    done = kelbax.run(*arguments)
    assert done.status == code
    assert done.stdout.replace(CONFIGURE_HINT["english"], "").endswith(error_line(code, exit_statuses()[code]))


def test_listed_bad_configuration_texts_are_what_the_program_prints(kelbax):
    for extra, code in (("KEL_BAX_SOMETHING=1\n", 15), ("KEL_BAX_WEB_BASE_URL=ftp://x/\n", 20)):
        kelbax.write_configuration(extra=extra)
        assert kelbax.run("-o").stdout.endswith(error_line(code, exit_statuses()[code]))


def long_option_spellings():
    text = page("kelBax.1")
    section = text[text.index(".SS Long option spellings"):]
    section = section[:section.index("\n.SH ")]
    return re.findall(r"^\.BR? \\-\\-([A-Za-z]+)", section[:section.index("The help text")], re.M)


def test_every_long_option_of_the_page_is_a_command_and_of_the_commands_section(kelbax):
    text = page("kelBax.1")
    commands = text[text.index(".SH COMMANDS"):text.index(".SS Long option spellings")]
    documented = re.findall(r'^\.BR \\-[A-Za-z] ", " \\-\\-([A-Za-z]+)$', commands, re.M)
    spellings = long_option_spellings()
    assert sorted(spellings) == sorted(documented) and len(spellings) == len(set(spellings))
    for name in spellings:
        done = kelbax.run(f"--{name}", allow_stderr=True)
        assert done.status != 37, name
    # The help text's own spellings are not options.
    for name in ("configure", "Unlocking"):
        assert kelbax.run(f"--{name}").status == 37
