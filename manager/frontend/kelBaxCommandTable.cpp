#include "kelBaxCommandTable.h"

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

constexpr kelBaxSuboptionSetType common = configuration | language;
constexpr kelBaxSuboptionSetType newPerson = username | confirmUsername | email | confirmEmail;

} // namespace

// clang-format off
const kelBaxCommandType kelBaxCommands[kelBaxNumberOfCommands] = {
  {'h', common,                  0,                    0, kelBaxLanguageInHandler,        KelBaxRunHelpCommand},
  {'o', common,                  0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunOptionsCommand},
  {'N', common | user,           user,                 1, kelBaxLanguageBeforeCountCheck, KelBaxRunNcursesCommand},
  {'C', common | newPerson,      newPerson,            4, kelBaxLanguageBeforeCountCheck, KelBaxRunConfigureCommand},
  {'a', common | newPerson | profile, newPerson | profile, 5, kelBaxLanguageAfterCountCheck, KelBaxRunAddCommand},
  {'i', common | newPerson | profile, newPerson | profile, 5, kelBaxLanguageAfterCountCheck, KelBaxRunInviteCommand},
  {'t', common | user,           user,                 1, kelBaxLanguageAfterCountCheck,  KelBaxRunAcceptCommand},
  {'j', common | user,           0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunRejectCommand},
  {'n', common | newPerson | friendEmail, newPerson | friendEmail, 5, kelBaxLanguageAfterCountCheck, KelBaxRunNewCommand},
  {'q', common | user | format,          user,                 1, kelBaxLanguageAfterCountCheck,  KelBaxRunRequestCommand},
  {'Q', common | format,         0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunAllRequestsCommand},
  {'v', common | user | username, user | username,     2, kelBaxLanguageAfterCountCheck,  KelBaxRunApproveCommand},
  {'d', common | user | username, user | username,     2, kelBaxLanguageAfterCountCheck,  KelBaxRunDisapproveCommand},
  {'U', common | format,         0,                    0, kelBaxLanguageAfterCountCheck,  KelBaxRunUnlockingRequestsCommand},
  {'l', common | user,           user,                 1, kelBaxLanguageAfterCountCheck,  KelBaxRunLockCommand},
  {'u', common | user,           user,                 1, kelBaxLanguageAfterCountCheck,  KelBaxRunUnlockCommand},
  {'p', common | user,           0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunPasswordCommand},
  {'r', common | user,           user,                 1, kelBaxLanguageAfterCountCheck,  KelBaxRunResetCommand},
  {'m', common | user | username | confirmUsername, user | username | confirmUsername, 3, kelBaxLanguageAfterCountCheck, KelBaxRunModifyCommand},
  {'e', common | user | email | confirmEmail, user | email | confirmEmail, 3, kelBaxLanguageAfterCountCheck, KelBaxRunEditCommand},
  {'c', common | user | key,     user | key,           2, kelBaxLanguageAfterCountCheck,  KelBaxRunConfirmCommand},
  {'g', common | user | profile, user | profile,       2, kelBaxLanguageAfterCountCheck,  KelBaxRunGroupCommand},
  {'s', common | format | passwords, 0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunShowCommand},
  {'S', common | username | email | profile | format, 0,        0, kelBaxLanguageAfterSuboptions,  KelBaxRunSearchCommand},
  {'V', 0,                       0,                    0, kelBaxLanguageAfterSuboptions,  KelBaxRunVersionCommand},
  {'b', common | directory,      directory,            1, kelBaxLanguageAfterCountCheck,  KelBaxRunBackupCommand},
};
// clang-format on

const char kelBaxShortOptions[] = "hoNCaitjnqQvdUluprmecgsSVb";

// Case-sensitive; getopt_long lets a full name win over a longer one it prefixes ("unlock").
const struct option kelBaxLongOptions[kelBaxNumberOfCommands + 1] = {
    {"help", no_argument, nullptr, 'h'},
    {"options", no_argument, nullptr, 'o'},
    {"Ncurses", no_argument, nullptr, 'N'},
    {"Configure", no_argument, nullptr, 'C'},
    {"add", no_argument, nullptr, 'a'},
    {"invite", no_argument, nullptr, 'i'},
    {"accept", no_argument, nullptr, 't'},
    {"reject", no_argument, nullptr, 'j'},
    {"new", no_argument, nullptr, 'n'},
    {"request", no_argument, nullptr, 'q'},
    {"Request", no_argument, nullptr, 'Q'},
    {"approve", no_argument, nullptr, 'v'},
    {"disapprove", no_argument, nullptr, 'd'},
    {"unlocking", no_argument, nullptr, 'U'},
    {"lock", no_argument, nullptr, 'l'},
    {"unlock", no_argument, nullptr, 'u'},
    {"password", no_argument, nullptr, 'p'},
    {"reset", no_argument, nullptr, 'r'},
    {"modify", no_argument, nullptr, 'm'},
    {"edit", no_argument, nullptr, 'e'},
    {"confirm", no_argument, nullptr, 'c'},
    {"group", no_argument, nullptr, 'g'},
    {"show", no_argument, nullptr, 's'},
    {"Search", no_argument, nullptr, 'S'},
    {"version", no_argument, nullptr, 'V'},
    {"backup", no_argument, nullptr, 'b'},
    {nullptr, 0, nullptr, 0},
};

const kelBaxCommandType *KelBaxFindCommand(int letter) {
  for (const kelBaxCommandType &command : kelBaxCommands)
    if (command.letter == letter)
      return &command;
  return nullptr;
}
