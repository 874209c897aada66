"""A data directory or data file that others can change is refused (66) by every command that uses
the data directory, before it reads, prompts or writes anything; -h and -o still answer."""

import os

import pytest

from conftest import error_line

REFUSAL = error_line(66, "The data directory or a data file is not private to its owner")
PERSON = ("username=Carla Dias Souza", "confirm-username=Carla Dias Souza",
          "email=carla@example.org", "confirm-email=carla@example.org")

COMMANDS = [
    ("-s",),
    ("-S", "profile=2"),
    ("-q", "user=ana.silva"),
    ("-Q",),
    ("-p",),
    ("-a", *PERSON, "profile=3"),
    ("-i", *PERSON, "profile=3"),
    ("-t", "user=carla.souza"),
    ("-j", "user=carla.souza"),
    ("-n", *PERSON, "friend-email=ana@example.org"),
    ("-v", "user=carla.souza", "username=Carla Dias Souza"),
    ("-d", "user=carla.souza", "username=Carla Dias Souza"),
]


@pytest.fixture
def store(configured):
    configured.add_account(0, "ana.silva", "senhaDaAna1", 1, "Ana Maria Silva", "ana@example.org")
    (configured.data_directory / "users").chmod(0o600)
    configured.data_directory.chmod(0o700)
    return configured


def snapshot(kelbax):
    return {p.name: (p.read_bytes(), p.stat().st_mode) for p in kelbax.data_directory.iterdir() if p.is_file()}


@pytest.mark.parametrize("arguments", COMMANDS, ids=lambda a: a[0])
@pytest.mark.parametrize("culprit, mode", [("", 0o770), ("users", 0o602)], ids=["directory", "users"])
def test_every_command_on_the_data_refuses_what_others_can_change(store, arguments, culprit, mode):
    target = store.data_directory / culprit if culprit else store.data_directory
    target.chmod(mode)
    before = snapshot(store)
    shown = f"{store.data_directory}/{culprit}"
    # Lines on standard input would answer any prompt; none may be asked.
    done = store.feed(*arguments, lines=["ana.silva", "senhaDaAna1", "senhaNova1", "senhaNova1"])
    assert (done.status, done.stdout) == (66, f" > While checking {shown}...\n{REFUSAL}")
    assert snapshot(store) == before


def test_the_refusal_speaks_the_run_language(store):
    store.data_directory.chmod(0o777)
    done = store.run("-s", "language=portuguese")
    assert (done.status, done.stdout) == (
        66, f" > While checking {store.data_directory}/...\n"
            + error_line(66, "O diretorio de dados ou um arquivo de dados nao e privativo do seu dono"))


def test_configure_refuses_before_the_caller_is_checked(kelbax):
    kelbax.write_configuration()
    kelbax.data_directory.chmod(0o777)
    done = kelbax.run("-C", *PERSON)
    assert (done.status, done.stdout) == (66, f" > While checking {kelbax.data_directory}/...\n{REFUSAL}")
    assert not (kelbax.data_directory / "users").exists()


@pytest.mark.parametrize("option", ["-h", "-o"])
def test_help_and_options_do_not_use_the_data(store, option):
    store.data_directory.chmod(0o777)
    assert store.run(option).status == 0


def test_readable_by_others_is_accepted(store):
    store.data_directory.chmod(0o755)
    (store.data_directory / "users").chmod(0o644)
    done = store.run("-s")
    assert done.status == 0 and "ana.silva" in done.stdout
