"""kelBax -C: the configuration file written only where none exists, the administrator's account
created once, by the build's administrator only, with the password typed twice without echo."""

import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import ADMINISTRATOR_UID, CONFIGURATION_KEYS, DEFAULT_ROOT_DIRECTORY, binary, error_line
from crypt_support import crypt

NAME = "Ana Maria Silva"
EMAIL = "ana@example.org"
PASSWORD = "Tr0ub4dor.x"
NEW_PASSWORD_PROMPTS = "Inform the new user's password:Confirm the new user's password:"


def arguments(name=NAME, confirmation=NAME, email=EMAIL, email_confirmation=EMAIL, *extra):
    return ["-C", f"username={name}", f"confirm-username={confirmation}", f"email={email}",
            f"confirm-email={email_confirmation}", *extra]


def written_configuration():
    """The ten lines -C writes, from the build-time settings."""
    data = f"{DEFAULT_ROOT_DIRECTORY}Data/"
    values = [ADMINISTRATOR_UID, DEFAULT_ROOT_DIRECTORY, data, f"{data}Cookies/", "users", "invited.users",
              "requesting.users", "locked.users", "Projeto", "6"]
    return "".join(f"{key}={value}\n" for key, value in zip(CONFIGURATION_KEYS, values))


def default_users_file():
    return Path(f"{DEFAULT_ROOT_DIRECTORY}Data/users")


@pytest.fixture
def fresh(kelbax):
    """A configuration whose data directory, and its parent, do not exist yet."""
    kelbax.write_configuration(KEL_BAX_DATA_DIRECTORY=f"{kelbax.directory}/site/Data/",
                               KEL_BAX_COOKIES_DIRECTORY=f"{kelbax.directory}/site/Data/Cookies/")
    kelbax.data_directory = kelbax.directory / "site" / "Data"
    return kelbax


@pytest.mark.parametrize(
    "language,first,second,done",
    [
        ("english", "Inform the new user's password:", "Confirm the new user's password:",
         "Account created successfully! Your nickname is: ana.silva.\r\n"),
        ("portuguese", "Informe a senha do novo usuario:", "Confirme a senha do novo usuario:",
         "Conta criada com sucesso! Seu apelido e: ana.silva.\r\n"),
    ],
)
def test_fresh_installation_is_configured_in_one_run(fresh, language, first, second, done):
    configuration = (fresh.directory / "kel-bax.cfg").read_bytes()
    child = fresh.spawn(*arguments(), f"language={language}")
    transcript = ""
    for prompt in (first, second):
        child.expect_exact(prompt)
        transcript += child.before + child.after
        child.sendline(PASSWORD)
    result = fresh.finish(child)
    transcript += result.stdout
    assert result.status == 0
    assert result.stdout.endswith(done), transcript
    # Echo was off: the password never reached the terminal.
    assert PASSWORD not in transcript

    data = fresh.data_directory
    assert stat.S_IMODE(data.stat().st_mode) == 0o700
    users = data / "users"
    assert stat.S_IMODE(users.stat().st_mode) == 0o600
    text = users.read_text("ascii")
    assert not text.endswith("\n")
    user_id, nickname, encoded, profile, name, email = text.split(":")
    assert (user_id, nickname, profile, name, email) == ("0", "ana.silva", "1", NAME, EMAIL)
    assert encoded.startswith("$6$") and crypt(PASSWORD, encoded) == encoded
    # An existing configuration file is left exactly as it was.
    assert (fresh.directory / "kel-bax.cfg").read_bytes() == configuration


def test_existing_data_directory_is_used_as_it_is(configured):
    configured.data_directory.chmod(0o750)
    done = configured.feed(*arguments(), lines=[PASSWORD, PASSWORD])
    assert done.status == 0, done.stdout
    assert done.stdout.endswith("Account created successfully! Your nickname is: ana.silva.\n")
    assert stat.S_IMODE(configured.data_directory.stat().st_mode) == 0o750
    assert len(configured.users_lines()) == 1


def test_second_run_stops_before_any_prompt(fresh):
    assert fresh.feed(*arguments(), lines=[PASSWORD, PASSWORD]).status == 0
    before = (fresh.data_directory / "users").read_bytes()
    done = fresh.run(*arguments("Bia Souza Costa", "Bia Souza Costa", "bia@example.org", "bia@example.org"))
    assert (done.status, done.stdout) == (51, error_line(51, "The system has been configured already"))
    assert (fresh.data_directory / "users").read_bytes() == before


def test_second_run_in_portuguese(configured):
    configured.add_account(0, "ana.silva", PASSWORD, 1, NAME, EMAIL)
    done = configured.run(*arguments(), "language=portuguese")
    assert (done.status, done.stdout) == (51, error_line(51, "O sistema ja foi configurado"))


def test_differing_passwords_create_no_account(fresh):
    done = fresh.feed(*arguments(), lines=[PASSWORD, PASSWORD + "x"])
    assert (done.status, done.stdout) == (14, NEW_PASSWORD_PROMPTS + error_line(14, "Passwords don't match"))
    # Nothing is made for a run that did not create the administrator.
    assert not fresh.data_directory.exists()


def test_password_outside_the_rules_is_refused(fresh):
    done = fresh.feed(*arguments(), lines=["abc", "abc"])
    assert (done.status, done.stdout) == (11, NEW_PASSWORD_PROMPTS + error_line(11, "Invalid password"))
    assert not fresh.data_directory.exists()


def test_run_without_any_input_makes_nothing(fresh):
    done = fresh.run(*arguments())
    assert (done.status, done.stdout) == (11, NEW_PASSWORD_PROMPTS + error_line(11, "Invalid password"))
    assert not fresh.data_directory.exists()


def test_name_without_a_nickname_keeps_the_administrator_nickname(fresh):
    done = fresh.feed(*arguments("Ana Silva", "Ana Silva"), lines=[PASSWORD, PASSWORD])
    assert done.status == 0, done.stdout
    assert done.stdout.endswith("Account created successfully! Your nickname is: admin.\n")
    assert fresh.users_lines()[0].split(":")[:2] == ["0", "admin"]


@pytest.mark.parametrize(
    "confirmations,code,text",
    [
        ((NAME, "Ana Maria Silvia", EMAIL, EMAIL), 9, "Invalid name"),
        ((NAME, NAME, EMAIL, "ana@example.com"), 8, "Invalid email"),
    ],
)
def test_confirmation_that_differs_stops_before_the_prompts(fresh, confirmations, code, text):
    done = fresh.run(*arguments(*confirmations))
    assert (done.status, done.stdout) == (code, error_line(code, text))
    # Nothing is made for a request that was refused.
    assert not fresh.data_directory.exists()


def test_missing_configuration_is_written_with_the_build_settings(kelbax):
    if default_users_file().exists():
        pytest.skip("this host is configured in the build's default data directory")
    default_data = Path(f"{DEFAULT_ROOT_DIRECTORY}Data")
    existed = default_data.exists()
    # A refused confirmation ends the run after the file is written and before anything is made
    # in the (build-wide) default data directory.
    done = kelbax.run(*arguments(NAME, "Ana Maria Silvia"), "configuration=new.cfg")
    assert (done.status, done.stdout) == (9, error_line(9, "Invalid name"))
    assert (kelbax.directory / "new.cfg").read_text("ascii") == written_configuration()
    assert default_data.exists() == existed
    # The file written reads back: the next run of any command accepts it.
    done = kelbax.run("-o", "configuration=new.cfg")
    assert done.status == 0, done.stdout


def test_count_error_is_in_the_chosen_language(kelbax):
    done = kelbax.run("-C", f"username={NAME}", f"confirm-username={NAME}", f"email={EMAIL}", "language=portuguese")
    assert (done.status, done.stdout) == (24, error_line(24, "Numero insuficiente de argumentos"))
    assert not (kelbax.directory / "kel-bax.cfg").exists()


def test_configuration_in_a_missing_directory(kelbax):
    done = kelbax.run(*arguments(), "configuration=nowhere/kel-bax.cfg")
    assert (done.status, done.stdout) == (43, error_line(43, "Could not create configuration file"))


def test_configuration_file_that_cannot_be_written_whole_is_removed(kelbax):
    def small_files():
        # Writes past 100 bytes fail (EFBIG) instead of killing the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

    done = subprocess.run([binary(), *arguments()], cwd=kelbax.directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, preexec_fn=small_files)
    assert (done.returncode, done.stdout.decode()) == (43, error_line(43, "Could not create configuration file"))
    assert not (kelbax.directory / "kel-bax.cfg").exists()


def test_existing_file_with_an_unknown_key_is_reported_and_kept(kelbax):
    path = kelbax.write_configuration(extra="KEL_BAX_SOMETHING=1\n")
    before = path.read_bytes()
    done = kelbax.run(*arguments())
    assert (done.status, done.stdout) == (15, " > While reading kel-bax.cfg...\n"
                                              + error_line(15, "Invalid configuration option"))
    assert path.read_bytes() == before


def test_link_under_the_configuration_name_is_not_followed(kelbax):
    target = kelbax.directory / "elsewhere.cfg"
    (kelbax.directory / "kel-bax.cfg").symlink_to(target)
    done = kelbax.run(*arguments())
    assert (done.status, done.stdout) == (29, " > While reading kel-bax.cfg...\n"
                                              + error_line(29, "Could not open file"))
    assert not target.exists()


def test_users_file_name_that_cannot_be_joined_ends_without_a_line(kelbax):
    # The reader takes a file name of up to 1024 characters, the join only 255: the run stops
    # there, with the join's code and nothing printed.
    kelbax.write_configuration(KEL_BAX_USERS_DATA_FILENAME="u" * 256)
    done = kelbax.run(*arguments())
    assert (done.status, done.stdout) == (3, "")
    assert [path.name for path in kelbax.data_directory.iterdir()] == ["Cookies"]


def test_data_directory_that_cannot_be_made(kelbax):
    (kelbax.directory / "plain-file").write_text("")
    kelbax.write_configuration(KEL_BAX_DATA_DIRECTORY=f"{kelbax.directory}/plain-file/Data/")
    done = kelbax.feed(*arguments(), lines=[PASSWORD, PASSWORD])
    assert (done.status, done.stdout) == (29, NEW_PASSWORD_PROMPTS + error_line(29, "Could not open file"))


@pytest.fixture
def stranger_directory():
    """A scratch directory of the unprivileged user nobody, holding a copy of the binary it may run."""
    if os.geteuid() != 0:
        pytest.skip("running as another user needs root")
    directory = Path(tempfile.mkdtemp(prefix="kelbax-stranger-"))
    try:
        shutil.copy2(binary(), directory / "kelBax")
        os.chown(directory, 65534, 65534)
        yield directory
    finally:
        shutil.rmtree(directory)


def run_as_nobody(directory, *args):
    def become_nobody():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)

    done = subprocess.run([str(directory / "kelBax"), *args], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, preexec_fn=become_nobody)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def test_another_user_is_refused_after_the_file_is_written(stranger_directory):
    if ADMINISTRATOR_UID == "65534":
        pytest.skip("nobody is this build's administrator")
    if default_users_file().exists():
        pytest.skip("this host is configured in the build's default data directory")
    assert run_as_nobody(stranger_directory, *arguments()) == (44, "Permission denied.\n", "")
    path = stranger_directory / "kel-bax.cfg"
    assert path.read_text("ascii") == written_configuration()
    # A second run finds the file and leaves it alone.
    path.write_text(path.read_text("ascii") + "# kept\n", "ascii")
    before = path.read_bytes()
    assert run_as_nobody(stranger_directory, *arguments(), "language=portuguese") == (44, "Permission denied.\n", "")
    assert path.read_bytes() == before


def test_another_user_cannot_configure_through_his_own_file(stranger_directory, kelbax):
    # The configured identifier does not make anybody administrator: only the build's does.
    kelbax.write_configuration(KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER="65534",
                               KEL_BAX_DATA_DIRECTORY=f"{stranger_directory}/Data/")
    shutil.copy(kelbax.directory / "kel-bax.cfg", stranger_directory / "kel-bax.cfg")
    assert run_as_nobody(stranger_directory, *arguments()) == (44, "Permission denied.\n", "")
    assert not (stranger_directory / "Data").exists()


def stranger_configuration(kelbax, stranger_directory):
    """A configuration in the stranger's directory whose data directory lies there too."""
    data = stranger_directory / "Data"
    kelbax.write_configuration(KEL_BAX_DATA_DIRECTORY=f"{data}/", KEL_BAX_COOKIES_DIRECTORY=f"{data}/Cookies/")
    shutil.copy(kelbax.directory / "kel-bax.cfg", stranger_directory / "kel-bax.cfg")
    return data


def test_configured_system_is_reported_to_another_user_before_he_is_refused(stranger_directory, kelbax):
    if ADMINISTRATOR_UID == "65534":
        pytest.skip("nobody is this build's administrator")
    data = stranger_configuration(kelbax, stranger_directory)
    data.mkdir()
    (data / "users").write_text(f"0:ana.silva::1:{NAME}:{EMAIL}", "ascii")
    # His own system: data that is not his would be refused (66) before anything else.
    for path in (data, data / "users"):
        os.chown(path, 65534, 65534)
    assert run_as_nobody(stranger_directory, *arguments()) == (
        51, error_line(51, "The system has been configured already"), "")


def test_another_user_is_refused_before_his_confirmations_are_compared(stranger_directory, kelbax):
    if ADMINISTRATOR_UID == "65534":
        pytest.skip("nobody is this build's administrator")
    data = stranger_configuration(kelbax, stranger_directory)
    assert run_as_nobody(stranger_directory, *arguments(NAME, "Ana Maria Silvia")) == (44, "Permission denied.\n", "")
    assert not data.exists()
