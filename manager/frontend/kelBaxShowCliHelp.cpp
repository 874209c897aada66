/*
 * Prints the option summary to standard output in one of two languages. Each language has its own
 * constant table of ready-made lines, and the one function picks a table and hands its entries in
 * order to puts, which adds the line end. Nothing is computed or kept between calls, so the text
 * is changed by editing the tables. A new option needs an entry in both, since nothing ties the
 * two together.
 */
#include "kelBaxShowCliHelp.h"

#include <cstdio>

namespace {

// Each entry is printed followed by a line end. The help spells two long names its own way
// ("configure", "Unlocking") and leaves -o out; it is kept as users know it.
constexpr const char *englishHelp[] = {
    "\nTo display this information in other language, type language=value.\n",
    "Option\t\t\tAction\n",
    "-h | --help\t\tDisplays the help.",
    "-N | --Ncurses\t\tRun Ncurses interface.",
    "-C | --configure\tCreate user's files.",
    "-a | --add\t\tAdd user.",
    "-i | --invite\t\tInvite user.",
    "-t | --accept\t\tAccept invitation.",
    "-j | --reject\t\tReject invitation.",
    "-n | --new\t\tRequest registration.",
    "-q | --request\t\tGet pending registration requests per user.",
    "-Q | --Request\t\tGet pending registration requests.",
    "-v | --approve\t\tApprove registration request.",
    "-d | --disapprove\tDisapprove registration request.",
    "-U | --Unlocking\tGet unlocking requests.",
    "-l | --lock\t\tLock user account.",
    "-u | --unlock\t\tUnlock user account.",
    "-p | --password\t\tChange user password.",
    "-r | --reset\t\tReset user password.",
    "-m | --modify\t\tChange user name.",
    "-e | --edit\t\tChange user email.",
    "-c | --confirm\t\tConfirm email change.",
    "-g | --group\t\tChange user profile.",
    "-s | --show\t\tGet user informations.",
    "-S | --Search\t\tSearch user.",
    "-D | --delete\t\tDelete user account.",
    "-b | --backup\t\tBack up the data files.",
    "-I | --Import\t\tImport accounts from an htpasswd file.",
    "-P | --Prepare\t\tCreate the tables of the PostgreSQL store.",
    "-T | --Transfer\t\tCopy the data files into the PostgreSQL store.",
    "-F | --Files\t\tCopy the PostgreSQL store into data files.\n",
};

// One entry shorter than the English table, having no line on how to choose a language, so the two
// cannot share an index or a count. An entry that begins or ends with a line end of its own gives
// a blank line there. With tab stops every eight columns the descriptions line up at column 24:
// "-h | --help" is 11 characters wide and needs two tabs, "-C | --configure" is 16 wide and needs
// one. The words carry no accents, which keeps the output plain ASCII.
constexpr const char *portugueseHelp[] = {
    "\nOpcao\t\t\tAcao\n",
    "-h | --help\t\tExibir ajuda.",
    "-N | --Ncurses\t\tExecutar interface Ncurses.",
    "-C | --configure\tCria os arquivos de usuarios.",
    "-a | --add\t\tAdicionar usuario.",
    "-i | --invite\t\tConvidar usuario.",
    "-t | --accept\t\tAceitar convite.",
    "-j | --reject\t\tRejeitar convite.",
    "-n | --new\t\tSolicitar cadastro.",
    "-q | --request\t\tVerificar solicitacoes de cadastro para determinado usuario.",
    "-Q | --Request\t\tVerificar todas as solicitacoes de cadastro.",
    "-v | --approve\t\tAprovar solicitacao de cadastro.",
    "-d | --disapprove\tRejeitar solicitacao de cadastro.",
    "-U | --Unlocking\tVerificar pedidos de desbloqueio de usuario.",
    "-l | --lock\t\tBloquear usuario.",
    "-u | --unlock\t\tDesbloquear usuario.",
    "-p | --password\t\tTrocar senha de usuario.",
    "-r | --reset\t\tResetar senha de usuario.",
    "-m | --modify\t\tModificar nome de usuario",
    "-e | --edit\t\tModificar email de usuario.",
    "-c | --confirm\t\tConfirmar mudanca de email.",
    "-g | --group\t\tModificar perfil de usuario.",
    "-s | --show\t\tObter informacoes de usuario.",
    "-S | --Search\t\tBuscar usuario.",
    "-D | --delete\t\tExcluir conta de usuario.",
    "-b | --backup\t\tFazer copia de seguranca dos arquivos de dados.",
    "-I | --Import\t\tImportar contas de um arquivo htpasswd.",
    "-P | --Prepare\t\tCriar as tabelas do armazenamento PostgreSQL.",
    "-T | --Transfer\t\tCopiar os arquivos de dados para o armazenamento PostgreSQL.",
    "-F | --Files\t\tCopiar o armazenamento PostgreSQL para arquivos de dados.\n",
};

} // namespace

// Each loop takes its length from its own array, so entries can be added or removed without
// touching this code. The record has no name here because it is not used, and a null pointer will
// do.
void KelBaxShowCliHelp(const kelBaxConfigurationOptionsType *, kelBaxLanguageType language) {
  if (language == kelBaxPortuguese)
    for (const char *line : portugueseHelp)
      std::puts(line);
  else
    for (const char *line : englishHelp)
      std::puts(line);
}
