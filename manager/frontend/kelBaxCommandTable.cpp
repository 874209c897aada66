#include "kelBaxCommandTable.h"

#include <array>

#include "kelBaxCommandHandlers.h"

namespace {

constexpr kelBaxSuboptionSetType configuration = KelBaxSuboptionBit(kelBaxConfigurationSuboption);
constexpr kelBaxSuboptionSetType language = KelBaxSuboptionBit(kelBaxLanguageSuboption);
constexpr kelBaxSuboptionSetType user = KelBaxSuboptionBit(kelBaxUserSuboption);
constexpr kelBaxSuboptionSetType username = KelBaxSuboptionBit(kelBaxUsernameSuboption);
constexpr kelBaxSuboptionSetType confirmUsername = KelBaxSuboptionBit(kelBaxConfirmUsernameSuboption);
constexpr kelBaxSuboptionSetType email = KelBaxSuboptionBit(kelBaxEmailSuboption);
constexpr kelBaxSuboptionSetType confirmEmail = KelBaxSuboptionBit(kelBaxConfirmEmailSuboption);
constexpr kelBaxSuboptionSetType profile = KelBaxSuboptionBit(kelBaxProfileSuboption);
constexpr kelBaxSuboptionSetType friendEmail = KelBaxSuboptionBit(kelBaxFriendEmailSuboption);
constexpr kelBaxSuboptionSetType key = KelBaxSuboptionBit(kelBaxKeySuboption);
constexpr kelBaxSuboptionSetType directory = KelBaxSuboptionBit(kelBaxDirectorySuboption);
constexpr kelBaxSuboptionSetType format = KelBaxSuboptionBit(kelBaxFormatSuboption);
constexpr kelBaxSuboptionSetType passwords = KelBaxSuboptionBit(kelBaxPasswordsSuboption);
constexpr kelBaxSuboptionSetType file = KelBaxSuboptionBit(kelBaxFileSuboption);

// Accepted by every command and counted by none: both have defaults, so giving one must not make
// up for a missing required key.
constexpr kelBaxSuboptionSetType common = configuration | language;
// Four keys, hence the 4 of -C; -a and -i add profile and -n adds friendEmail, which makes 5. A
// key added here changes the required number of all four rows.
constexpr kelBaxSuboptionSetType newPerson = username | confirmUsername | email | confirmEmail;

// clang-format off
// The one list of the commands: the help follows its order, getopt_long takes its letters and names.
constexpr kelBaxCommandType commandTable[] = {
  {'h', "help",       common,                                     0,                                 0, kelBaxLanguageInHandler,        KelBaxRunHelpCommand},
  {'o', "options",    common,                                     0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunOptionsCommand},
  {'N', "Ncurses",    common | user,                              user,                              1, kelBaxLanguageBeforeCountCheck, KelBaxRunNcursesCommand},
  {'C', "Configure",  common | newPerson,                         newPerson,                         4, kelBaxLanguageBeforeCountCheck, KelBaxRunConfigureCommand},
  {'a', "add",        common | newPerson | profile,               newPerson | profile,               5, kelBaxLanguageAfterCountCheck,  KelBaxRunAddCommand},
  {'i', "invite",     common | newPerson | profile,               newPerson | profile,               5, kelBaxLanguageAfterCountCheck,  KelBaxRunInviteCommand},
  {'t', "accept",     common | user,                              user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunAcceptCommand},
  {'j', "reject",     common | user,                              0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunRejectCommand},
  {'n', "new",        common | newPerson | friendEmail,           newPerson | friendEmail,           5, kelBaxLanguageAfterCountCheck,  KelBaxRunNewCommand},
  {'q', "request",    common | user | format,                     user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunRequestCommand},
  {'Q', "Request",    common | format,                            0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunAllRequestsCommand},
  {'v', "approve",    common | user | username,                   user | username,                   2, kelBaxLanguageAfterCountCheck,  KelBaxRunApproveCommand},
  {'d', "disapprove", common | user | username,                   user | username,                   2, kelBaxLanguageAfterCountCheck,  KelBaxRunDisapproveCommand},
  {'U', "unlocking",  common | format,                            0,                                 0, kelBaxLanguageAfterCountCheck,  KelBaxRunUnlockingRequestsCommand},
  {'l', "lock",       common | user,                              user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunLockCommand},
  {'u', "unlock",     common | user,                              user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunUnlockCommand},
  {'p', "password",   common | user,                              0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunPasswordCommand},
  {'r', "reset",      common | user,                              user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunResetCommand},
  {'m', "modify",     common | user | username | confirmUsername, user | username | confirmUsername, 3, kelBaxLanguageAfterCountCheck,  KelBaxRunModifyCommand},
  {'e', "edit",       common | user | email | confirmEmail,       user | email | confirmEmail,       3, kelBaxLanguageAfterCountCheck,  KelBaxRunEditCommand},
  {'c', "confirm",    common | user | key,                        user | key,                        2, kelBaxLanguageAfterCountCheck,  KelBaxRunConfirmCommand},
  {'g', "group",      common | user | profile,                    user | profile,                    2, kelBaxLanguageAfterCountCheck,  KelBaxRunGroupCommand},
  {'s', "show",       common | format | passwords,                0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunShowCommand},
  {'S', "Search",     common | username | email | profile | format, 0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunSearchCommand},
  {'V', "version",    0,                                          0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunVersionCommand},
  {'D', "delete",     common | user,                              user,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunDeleteCommand},
  {'b', "backup",     common | directory,                         directory,                         1, kelBaxLanguageAfterCountCheck,  KelBaxRunBackupCommand},
  {'I', "Import",     common | file | profile,                    file,                              1, kelBaxLanguageAfterCountCheck,  KelBaxRunImportCommand},
  {'P', "Prepare",    common,                                     0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunPrepareCommand},
  {'T', "Transfer",   common,                                     0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunTransferCommand},
  {'F', "Files",      common,                                     0,                                 0, kelBaxLanguageAfterSuboptions,  KelBaxRunFilesCommand},
};
// clang-format on

template <std::size_t count>
constexpr std::array<char, count + 1> shortOptionsOf(const kelBaxCommandType (&commands)[count]) {
  std::array<char, count + 1> letters{};
  for (std::size_t index = 0; index < count; ++index)
    letters[index] = commands[index].letter;
  return letters;
}

// Each without argument and returning its letter, closed by an all-zero entry.
template <std::size_t count>
constexpr std::array<struct option, count + 1> longOptionsOf(const kelBaxCommandType (&commands)[count]) {
  std::array<struct option, count + 1> options{};
  for (std::size_t index = 0; index < count; ++index)
    options[index] = {commands[index].longName, no_argument, nullptr, commands[index].letter};
  return options;
}

constexpr std::array shortOptions = shortOptionsOf(commandTable);
constexpr std::array longOptions = longOptionsOf(commandTable);

} // namespace

const std::span<const kelBaxCommandType> kelBaxCommands(commandTable);
const char *const kelBaxShortOptions = shortOptions.data();
// Case-sensitive; getopt_long lets a full name win over a longer one it prefixes ("unlock").
const struct option *const kelBaxLongOptions = longOptions.data();

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. The match is case-sensitive: 'q' and 'Q' find different rows.
const kelBaxCommandType *KelBaxFindCommand(int letter) {
  // A plain scan, so the lookup does not depend on the order of the rows.
  for (const kelBaxCommandType &command : kelBaxCommands)
    if (command.letter == letter)
      return &command;
  // Also reached for the -1 with which getopt_long ends its options, since no row has that letter.
  return nullptr;
}
