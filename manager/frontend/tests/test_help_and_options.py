"""-h (help text) and -o (configuration display)."""

import pytest

from conftest import ADMINISTRATOR_UID, CONFIGURE_HINT, DEFAULT_ROOT_DIRECTORY, SITE_DEFAULTS, error_line

ENGLISH_HELP = (
    "\n"
    "To display this information in other language, type language=value.\n"
    "\n"
    "Option\t\t\tAction\n"
    "\n"
    "-h | --help\t\tDisplays the help.\n"
    "-N | --Ncurses\t\tRun Ncurses interface.\n"
    "-C | --configure\tCreate user's files.\n"
    "-a | --add\t\tAdd user.\n"
    "-i | --invite\t\tInvite user.\n"
    "-t | --accept\t\tAccept invitation.\n"
    "-j | --reject\t\tReject invitation.\n"
    "-n | --new\t\tRequest registration.\n"
    "-q | --request\t\tGet pending registration requests per user.\n"
    "-Q | --Request\t\tGet pending registration requests.\n"
    "-v | --approve\t\tApprove registration request.\n"
    "-d | --disapprove\tDisapprove registration request.\n"
    "-U | --Unlocking\tGet unlocking requests.\n"
    "-l | --lock\t\tLock user account.\n"
    "-u | --unlock\t\tUnlock user account.\n"
    "-p | --password\t\tChange user password.\n"
    "-r | --reset\t\tReset user password.\n"
    "-m | --modify\t\tChange user name.\n"
    "-e | --edit\t\tChange user email.\n"
    "-c | --confirm\t\tConfirm email change.\n"
    "-g | --group\t\tChange user profile.\n"
    "-s | --show\t\tGet user informations.\n"
    "-S | --Search\t\tSearch user.\n"
    "-D | --delete\t\tDelete user account.\n"
    "-b | --backup\t\tBack up the data files.\n"
    "-I | --Import\t\tImport accounts from an htpasswd file.\n"
    "-P | --Prepare\t\tCreate the tables of the PostgreSQL store.\n"
    "-T | --Transfer\t\tCopy the data files into the PostgreSQL store.\n"
    "-F | --Files\t\tCopy the PostgreSQL store into data files.\n"
    "\n"
)

PORTUGUESE_HELP = (
    "\n"
    "Opcao\t\t\tAcao\n"
    "\n"
    "-h | --help\t\tExibir ajuda.\n"
    "-N | --Ncurses\t\tExecutar interface Ncurses.\n"
    "-C | --configure\tCria os arquivos de usuarios.\n"
    "-a | --add\t\tAdicionar usuario.\n"
    "-i | --invite\t\tConvidar usuario.\n"
    "-t | --accept\t\tAceitar convite.\n"
    "-j | --reject\t\tRejeitar convite.\n"
    "-n | --new\t\tSolicitar cadastro.\n"
    "-q | --request\t\tVerificar solicitacoes de cadastro para determinado usuario.\n"
    "-Q | --Request\t\tVerificar todas as solicitacoes de cadastro.\n"
    "-v | --approve\t\tAprovar solicitacao de cadastro.\n"
    "-d | --disapprove\tRejeitar solicitacao de cadastro.\n"
    "-U | --Unlocking\tVerificar pedidos de desbloqueio de usuario.\n"
    "-l | --lock\t\tBloquear usuario.\n"
    "-u | --unlock\t\tDesbloquear usuario.\n"
    "-p | --password\t\tTrocar senha de usuario.\n"
    "-r | --reset\t\tResetar senha de usuario.\n"
    "-m | --modify\t\tModificar nome de usuario\n"
    "-e | --edit\t\tModificar email de usuario.\n"
    "-c | --confirm\t\tConfirmar mudanca de email.\n"
    "-g | --group\t\tModificar perfil de usuario.\n"
    "-s | --show\t\tObter informacoes de usuario.\n"
    "-S | --Search\t\tBuscar usuario.\n"
    "-D | --delete\t\tExcluir conta de usuario.\n"
    "-b | --backup\t\tFazer copia de seguranca dos arquivos de dados.\n"
    "-I | --Import\t\tImportar contas de um arquivo htpasswd.\n"
    "-P | --Prepare\t\tCriar as tabelas do armazenamento PostgreSQL.\n"
    "-T | --Transfer\t\tCopiar os arquivos de dados para o armazenamento PostgreSQL.\n"
    "-F | --Files\t\tCopiar o armazenamento PostgreSQL para arquivos de dados.\n"
    "\n"
)

ENGLISH_LABELS = [
    "Project name", "Administrator user", "Default encryption algorithm", "Private root directory",
    "Data directory", "Cookies directory", "Users data filename", "Invited users data filename",
    "Requesting users data filename", "Locked users data filename", "SMTP relay host", "SMTP relay port",
    "Sender address", "Web base URL", "Store",
]
PORTUGUESE_LABELS = [
    "Nome do projeto", "Usuario administrador", "Algoritmo de cifragem padrao", "Diretorio de root",
    "Diretorio de dados", "Diretorio de cookies", "Arquivo de dados de usuarios", "Arquivo de usuarios convidados",
    "Arquivo de solicitacoes de usuarios", "Arquivo de usuarios bloqueados", "Servidor SMTP de envio",
    "Porta do servidor SMTP", "Endereco do remetente", "URL base do site", "Armazenamento",
]


def display(labels, values):
    return "".join(f"{label}: {value}.\n" for label, value in zip(labels, values))


@pytest.mark.parametrize(
    "arguments,text",
    [
        ([], ENGLISH_HELP),
        (["language=english"], ENGLISH_HELP),
        (["language=klingon"], ENGLISH_HELP),
        (["language=portuguese"], PORTUGUESE_HELP),
        (["language=kelBaxPortuguese"], PORTUGUESE_HELP),
    ],
)
def test_help_text(configured, arguments, text):
    done = configured.run("-h", *arguments)
    assert (done.status, done.stdout) == (0, text)


def test_help_by_long_name_and_prefix(configured):
    assert configured.run("--help").stdout == ENGLISH_HELP
    assert configured.run("--he", "language=portuguese").stdout == PORTUGUESE_HELP


def test_help_needs_a_readable_configuration_and_answers_its_failure_in_english(kelbax):
    done = kelbax.run("-h", "language=portuguese")
    assert (done.status, done.stdout) == (29, " > While reading kel-bax.cfg...\n" + error_line(29, "Could not open file")
                                          + CONFIGURE_HINT["english"])


def test_help_with_a_configuration_of_comments_only(kelbax):
    (kelbax.directory / "kel-bax.cfg").write_text("# nothing set here\n\n")
    assert kelbax.run("-h").stdout == ENGLISH_HELP


def test_help_from_another_configuration_file(kelbax):
    kelbax.write_configuration("other.cfg")
    assert kelbax.run("-h", "configuration=other.cfg").stdout == ENGLISH_HELP


def test_options_show_the_file(configured):
    configured.write_configuration(
        KEL_BAX_ADMINISTRATOR_USER_IDENTIFIER="18446744073709551615",
        KEL_BAX_PROJECT_NAME="Site de Teste",  # the value ends at the blank
        KEL_BAX_USERS_DATA_FILENAME="people",
    )
    data = f"{configured.data_directory}/"
    values = ["Site", "18446744073709551615", "Sha512", f"{configured.directory}/", data, f"{data}Cookies/",
              "people", "invited.users", "requesting.users", "locked.users", *SITE_DEFAULTS, "files"]
    done = configured.run("-o")
    assert (done.status, done.stdout) == (0, display(ENGLISH_LABELS, values))
    done = configured.run("--options", "language=portuguese")
    assert (done.status, done.stdout) == (0, display(PORTUGUESE_LABELS, values))


def test_options_show_the_build_defaults_for_absent_lines(kelbax):
    assert DEFAULT_ROOT_DIRECTORY and ADMINISTRATOR_UID and SITE_DEFAULTS, "the build must pass its settings"
    (kelbax.directory / "kel-bax.cfg").write_text("# defaults only\n")
    root = DEFAULT_ROOT_DIRECTORY
    values = ["Projeto", ADMINISTRATOR_UID, "Sha512", root, f"{root}Data/", f"{root}Data/Cookies/", "users",
              "invited.users", "requesting.users", "locked.users", *SITE_DEFAULTS, "files"]
    done = kelbax.run("-o")
    assert (done.status, done.stdout) == (0, display(ENGLISH_LABELS, values))


@pytest.mark.parametrize(
    "value,shown",
    [("0", "Des"), ("kelBaxDes", "Des"), ("1", "MD5"), ("kelBaxMd5", "MD5"), ("5", "Sha256"),
     ("kelBaxSha256", "Sha256"), ("6", "Sha512"), ("kelBaxSha512", "Sha512")],
)
def test_options_show_the_algorithm(configured, value, shown):
    configured.write_configuration(KEL_BAX_DEFAULT_ENCODING_ALGORITHM=value)
    lines = configured.run("-o").stdout.splitlines()
    assert lines[2] == f"Default encryption algorithm: {shown}."


def test_options_last_line_wins(configured):
    configured.write_configuration(extra="KEL_BAX_PROJECT_NAME=Later\nKEL_BAX_DATA_DIRECTORY=/srv/data/\n")
    lines = configured.run("-o").stdout.splitlines()
    assert lines[0] == "Project name: Later."
    assert lines[4] == "Data directory: /srv/data/."


def test_options_answer_a_failure_in_the_chosen_language(kelbax):
    done = kelbax.run("-o", "language=portuguese")
    assert (done.status, done.stdout) == (
        29, " > While reading kel-bax.cfg...\n" + error_line(29, "Nao foi possivel abrir arquiv")
        + CONFIGURE_HINT["portuguese"])


@pytest.mark.parametrize("option", ["-h", "-o"])
def test_a_file_that_is_read_but_bad_gets_no_configure_hint(kelbax, option):
    kelbax.write_configuration(extra="KEL_BAX_SOMETHING_ELSE=1\n")
    done = kelbax.run(option)
    assert (done.status, done.stdout) == (
        15, " > While reading kel-bax.cfg...\n" + error_line(15, "Invalid configuration option"))


def test_options_read_a_long_comment_as_one_line(configured):
    # Cut after 2047 characters, the tail would be judged as a setting of its own.
    path = configured.write_configuration()
    comment = "#" + "x" * 2100 + "KEL_BAX_PROJECT_NAME=Tail\n"
    path.write_text(comment + path.read_text())
    done = configured.run("-o")
    assert done.status == 0
    assert done.stdout.splitlines()[0] == "Project name: Projeto."


STORE_LABELS = {
    "english": ["Store", "PostgreSQL URI", "PostgreSQL host", "PostgreSQL port", "PostgreSQL database",
                "PostgreSQL user", "PostgreSQL password file"],
    "portuguese": ["Armazenamento", "URI do PostgreSQL", "Servidor PostgreSQL", "Porta do PostgreSQL",
                   "Banco de dados PostgreSQL", "Usuario do PostgreSQL", "Arquivo de senha do PostgreSQL"],
}


@pytest.mark.parametrize("language", ["english", "portuguese"])
def test_options_show_the_store_and_its_connection_keys_but_no_password(configured, language):
    secret = configured.directory / "role.password"
    secret.write_text("the-role-password\n", "ascii")
    values = ["postgresql", "postgresql://db.example.org/accounts?sslmode=require", "/run/postgresql", "5433",
              "site_accounts", "kelbax", str(secret)]
    keys = ["STORE", "POSTGRESQL_URI", "POSTGRESQL_HOST", "POSTGRESQL_PORT", "POSTGRESQL_DATABASE",
            "POSTGRESQL_USER", "POSTGRESQL_PASSWORD_FILE"]
    configured.write_configuration(extra="".join(f"KEL_BAX_{key}={value}\n" for key, value in zip(keys, values)))
    done = configured.run("-o", f"language={language}")
    assert done.status == 0, done.stdout
    assert done.stdout.splitlines()[14:] == [f"{label}: {value}." for label, value in
                                             zip(STORE_LABELS[language], values)]
    assert "the-role-password" not in done.stdout
    # Only the keys that are set: libpq's defaults stand for the others.
    configured.write_configuration(extra=f"KEL_BAX_POSTGRESQL_HOST=db.example.org\n")
    assert configured.run("-o").stdout.splitlines()[14:] == ["Store: files.", "PostgreSQL host: db.example.org."]
