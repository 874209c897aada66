"""The site's relay, sender address and web base URL as the configuration file names them: the mail
goes where the file says, from whom it says, with the link it says; -o shows what is in force; a bad
value makes the file a bad one."""

import os

import pytest

from conftest import SITE_DEFAULTS, error_line
from smtp_catcher import SmtpCatcher

ANA = ("ana.silva", "AnaPass.1")
INVITATION = ["username=Caio Lima Pereira", "confirm-username=Caio Lima Pereira", "email=caio@example.org",
              "confirm-email=caio@example.org", "profile=3"]
SITE_LABELS = ["SMTP relay host", "SMTP relay port", "Sender address", "Web base URL"]
PORTUGUESE_SITE_LABELS = ["Servidor SMTP de envio", "Porta do servidor SMTP", "Endereco do remetente",
                          "URL base do site"]


def site(host, port, sender="accounts@example.org", url="https://www.example.org/site/"):
    return (f"KEL_BAX_SMTP_RELAY_HOST={host}\nKEL_BAX_SMTP_RELAY_PORT={port}\n"
            f"KEL_BAX_SENDER_ADDRESS={sender}\nKEL_BAX_WEB_BASE_URL={url}\n")


@pytest.fixture
def no_relay_override(monkeypatch):
    for name in ("KEL_BAX_SMTP_RELAY_HOST", "KEL_BAX_SMTP_RELAY_PORT"):
        monkeypatch.delenv(name, raising=False)


@pytest.fixture
def relay(tmp_path, no_relay_override):
    directory = tmp_path / "relay"
    directory.mkdir()
    with SmtpCatcher(directory=directory) as catcher:
        yield catcher


@pytest.fixture
def ana(configured):
    configured.add_account(0, ANA[0], ANA[1], 1, "Ana Maria Silva", "ana@example.org")
    (configured.data_directory / "requesting.users").write_text("", "ascii")
    return configured


def test_the_invitation_goes_through_the_files_relay_from_its_sender_with_its_link(ana, relay):
    ana.write_configuration(extra=site("127.0.0.1", relay.port))
    done = ana.feed("-i", *INVITATION, lines=ANA)
    assert done.status == 0, done.stdout
    [message] = relay.messages()
    assert message.mail_from == "accounts@example.org"
    assert message.rcpt_tos == ["caio@example.org"]
    assert message.data.rstrip(b"\r\n").endswith(
        b"\nhttps://www.example.org/site/CGIs/kelBaxAcceptInvite.cgi?user=caio.pereira")


def test_the_environment_of_an_unprivileged_run_wins_over_the_file(ana, tmp_path, monkeypatch, no_relay_override):
    (tmp_path / "refusing").mkdir()
    (tmp_path / "accepting").mkdir()
    with SmtpCatcher(directory=tmp_path / "refusing", refuse=True) as named_by_file, \
            SmtpCatcher(directory=tmp_path / "accepting") as named_by_environment:
        ana.write_configuration(extra=site("127.0.0.1", named_by_file.port))
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1")
        monkeypatch.setenv("KEL_BAX_SMTP_RELAY_PORT", str(named_by_environment.port))
        assert ana.feed("-i", *INVITATION, lines=ANA).status == 0
        assert [m.rcpt_tos for m in named_by_environment.messages()] == [["caio@example.org"]]
        assert named_by_file.messages() == []
        shown = ana.run("-o").stdout.splitlines()[10:14]
        assert shown == ["SMTP relay host: 127.0.0.1.", f"SMTP relay port: {named_by_environment.port}.",
                         "Sender address: accounts@example.org.", "Web base URL: https://www.example.org/site/."]


def test_options_show_the_files_site_settings_after_the_others(configured, no_relay_override):
    before = configured.run("-o").stdout.splitlines()
    configured.write_configuration(extra=site("mail.example.org", 2525))
    values = ["mail.example.org", "2525", "accounts@example.org", "https://www.example.org/site/"]
    for language, labels in (("english", SITE_LABELS), ("portuguese", PORTUGUESE_SITE_LABELS)):
        done = configured.run("-o", f"language={language}")
        lines = done.stdout.splitlines()
        assert done.status == 0
        assert lines[10:14] == [f"{label}: {value}." for label, value in zip(labels, values)]
    assert configured.run("-o").stdout.splitlines()[:10] == before[:10]


def test_options_show_the_build_settings_for_absent_site_lines(configured, no_relay_override):
    assert SITE_DEFAULTS, "the build must pass its settings"
    lines = configured.run("-o").stdout.splitlines()
    assert lines[10:14] == [f"{label}: {value}." for label, value in zip(SITE_LABELS, SITE_DEFAULTS)]


@pytest.mark.parametrize(
    "key,value",
    [
        ("KEL_BAX_SMTP_RELAY_HOST", "mail_relay.example.org"),
        ("KEL_BAX_SMTP_RELAY_HOST", "relay;example.org"),
        ("KEL_BAX_SMTP_RELAY_HOST", "x" * 254),
        ("KEL_BAX_SMTP_RELAY_PORT", "0"),
        ("KEL_BAX_SMTP_RELAY_PORT", "65536"),
        ("KEL_BAX_SMTP_RELAY_PORT", "-25"),
        ("KEL_BAX_SMTP_RELAY_PORT", "25a"),
        ("KEL_BAX_SMTP_RELAY_PORT", ""),
        ("KEL_BAX_SENDER_ADDRESS", "accounts"),
        ("KEL_BAX_SENDER_ADDRESS", "@example.org"),
        ("KEL_BAX_SENDER_ADDRESS", "accounts@"),
        ("KEL_BAX_SENDER_ADDRESS", "a@b@example.org"),
        ("KEL_BAX_SENDER_ADDRESS", "accounts<x>@example.org"),
        ("KEL_BAX_WEB_BASE_URL", "ftp://www.example.org/"),
        ("KEL_BAX_WEB_BASE_URL", "www.example.org/"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org"),
        ("KEL_BAX_WEB_BASE_URL", "https:///"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org/\x7f/"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org/\t/"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org/\r"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org/" + "x" * 1010 + "/"),
    ],
)
def test_a_bad_site_value_is_a_bad_configuration_file(configured, key, value):
    configured.write_configuration(extra=f"{key}={value}\n")
    done = configured.run("-o")
    assert (done.status, done.stdout) == (20, " > While reading kel-bax.cfg...\n"
                                          + error_line(20, "Invalid configuration file"))


@pytest.mark.parametrize(
    "key,value",
    [
        ("KEL_BAX_SMTP_RELAY_HOST", "relay-1.example.org"),
        ("KEL_BAX_SMTP_RELAY_HOST", "10.0.0.25"),
        ("KEL_BAX_SMTP_RELAY_PORT", "1"),
        ("KEL_BAX_SMTP_RELAY_PORT", "65535"),
        ("KEL_BAX_SENDER_ADDRESS", "no_reply@mail.example.org"),
        ("KEL_BAX_WEB_BASE_URL", "http://localhost:8080/"),
        ("KEL_BAX_WEB_BASE_URL", "https://www.example.org/a%20b/?x=1&y=2/"),
    ],
)
def test_a_good_site_value_is_shown_as_written(configured, no_relay_override, key, value):
    configured.write_configuration(extra=f"{key}={value}\n")
    done = configured.run("-o")
    assert done.status == 0, done.stdout
    assert f": {value}.\n" in done.stdout
