// kelBax: one command per run. The first option selects the command; every further argument is one
// key=value suboption.
#include "kelBax.h"

#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <stdexcept>

#include "kelBaxAudit.h"
#include "kelBaxCommandTable.h"
#include "kelBaxErrorLine.h"
#include "kelBaxFunctions.h"
#include "kelBaxRunConfiguration.h"
#include "kelBaxRunPrivileges.h"
#include "kelBaxRunState.h"
#include "kelBaxSuboptionKeys.h"
#include "kelBaxSuboptionSplitter.h"

kelBaxErrorType KelBaxValidateArgument(const char *rest, const char *value, int minimumLength, int maximumLength,
                                       const char *characters, std::string &destination, kelBaxErrorType keyCode) {
  if (!destination.empty())
    return kelBaxArgumentSetTwice;
  if (minimumLength < 1 || maximumLength < minimumLength ||
      KelBaxCheckStringField(value, characters, static_cast<std::uint64_t>(minimumLength),
                             static_cast<std::uint64_t>(maximumLength)) != kelBaxOk)
    return kelBaxInvalidArgument;
  destination = value;
  if (*rest == '\0')
    return kelBaxOk;
  // A full name typed as one shell argument ("username=Ana Maria Silva") arrives as a value and a rest.
  if (destination.size() + std::strlen(rest) + 1 > static_cast<std::size_t>(maximumLength))
    return keyCode;
  // The joining blank is checked like the rest: a nickname, an address or a number never holds one.
  if (std::strchr(characters, ' ') == nullptr)
    return kelBaxInvalidArgument;
  for (const char *character = rest; *character != '\0'; ++character)
    if (std::strchr(characters, *character) == nullptr)
      return kelBaxInvalidArgument;
  destination += ' ';
  destination += rest;
  return kelBaxOk;
}

namespace {

// The ident of the audit records: fixed, whatever name the program was started under.
constexpr char kelBaxProgramName[] = "kelBax";

kelBaxErrorType readSuboptions(const kelBaxCommandType &command, int count, char *const *arguments,
                               kelBaxRunState &state) {
  for (int index = 0; index < count; ++index) {
    const kelBaxSplitSuboptionType split = KelBaxSplitSuboption(arguments[index]);
    if (!split.value)
      return KelBaxReportError(kelBaxInvalidArgument, state.language);
    if (split.index < 0)
      continue;
    const auto key = static_cast<kelBaxSuboptionIndexType>(split.index);
    if (!KelBaxHasSuboption(command.acceptedKeys, key))
      continue;
    // Both views end where their argument ends, so they can be handed on as texts.
    const std::string value(*split.value);
    const std::string rest(split.rest);
    const kelBaxSuboptionRuleType &rule = kelBaxSuboptionRules[key];
    const kelBaxErrorType result = KelBaxValidateArgument(rest.c_str(), value.c_str(), 1, rule.maximumLength,
                                                          rule.characters, state.arguments[key], rule.joinedTooLong);
    if (result != kelBaxOk)
      return KelBaxReportError(result, state.language);
    if (KelBaxHasSuboption(command.countedKeys, key))
      ++state.requiredKeysGiven;
  }
  return kelBaxOk;
}

void settleLanguage(kelBaxRunState &state) {
  state.language = KelBaxGetLanguageIndex(state.argument(kelBaxLanguageSuboption).c_str());
}

kelBaxErrorType runCommandSteps(const kelBaxCommandType &command, int count, char *const *arguments,
                                kelBaxRunState &state) {
  if (const kelBaxErrorType result = readSuboptions(command, count, arguments, state); result != kelBaxOk)
    return result;

  if (command.languageSettling == kelBaxLanguageBeforeCountCheck)
    settleLanguage(state);
  if (state.requiredKeysGiven < command.requiredKeys)
    return KelBaxReportError(kelBaxTooFewArguments, state.language);

  std::string &language = state.arguments[kelBaxLanguageSuboption];
  if (command.languageSettling != kelBaxLanguageBeforeCountCheck && language.empty())
    language = "kelBaxEnglish";
  // Once the ids are settled the caller's rights are gone: a privileged run would read with the
  // account's.
  if (const std::string &file = state.argument(kelBaxFileSuboption); !file.empty()) {
    state.namedFile.reset(KelBaxOpenAsCaller(file.c_str()));
    state.namedFileError = state.namedFile.valid() ? 0 : errno;
  }
  if (const kelBaxErrorType result = KelBaxSettleRunConfigurationFile(state); result != kelBaxOk)
    return result;
  if (command.languageSettling == kelBaxLanguageAfterCountCheck ||
      command.languageSettling == kelBaxLanguageAfterSuboptions)
    settleLanguage(state);

  return command.handler(state);
}

// The command's long name, as the audit records name it.
const char *commandName(int letter) {
  const kelBaxCommandType *command = KelBaxFindCommand(letter);
  return command != nullptr ? command->longName : "";
}

// The account a run acted on: the one it created or answered for, else the one its user argument
// names, else (for a change nobody was named for) the caller's own. An addition refused before its
// nickname was chosen acted on no account: the one it would have made does not exist.
std::string auditedAccount(const kelBaxCommandType &command, const kelBaxRunState &state) {
  if (!state.subject.nickname.empty())
    return state.subject.nickname;
  if (command.letter == 'a' || command.letter == 'i')
    return "";
  if (!state.argument(kelBaxUserSuboption).empty())
    return state.argument(kelBaxUserSuboption);
  return state.caller.nickname;
}

kelBaxErrorType runCommand(const kelBaxCommandType &command, int count, char *const *arguments) {
  KelBaxBeginAudit(kelBaxProgramName, commandName(command.letter));
  kelBaxRunState state;
  kelBaxErrorType status;
  // Whatever ran out of memory has been unwound by now, which frees enough to report it.
  try {
    status = runCommandSteps(command, count, arguments, state);
  } catch (const std::bad_alloc &) {
    status = KelBaxReportError(kelBaxCouldNotAllocateMemory, state.language);
  } catch (const std::length_error &) {
    status = KelBaxReportError(kelBaxCouldNotAllocateMemory, state.language);
  }
  KelBaxEndAudit(status, auditedAccount(command, state));
  return KelBaxFinishStandardOutput(status, state.language);
}

} // namespace

int main(int argc, char *argv[]) {
  // Before anything of the caller's is read: his arguments, his environment.
  if (const kelBaxErrorType result = KelBaxStartRun(kelBaxCallerMayNameConfiguration); result != kelBaxOk) {
    KelBaxBeginAudit(kelBaxProgramName, "");
    KelBaxEndAudit(result, "");
    return static_cast<int>(KelBaxReportError(result, kelBaxEnglish));
  }
  // A reader that has gone away must fail the write, so that the run can say so, not end it unseen.
  std::signal(SIGPIPE, SIG_IGN);
  opterr = 0;
  const int letter = getopt_long(argc, argv, kelBaxShortOptions, kelBaxLongOptions, nullptr);
  if (letter == -1)
    return kelBaxOk;
  const kelBaxCommandType *command = KelBaxFindCommand(letter);
  if (command == nullptr) {
    KelBaxPrintInvalidOption();
    return static_cast<int>(KelBaxFinishStandardOutput(kelBaxOptionNotSupported, kelBaxEnglish));
  }
  // Every remaining argument is a suboption of this one command, a second option included.
  // The code is the exit status.
  return static_cast<int>(runCommand(*command, argc - optind, argv + optind));
}
