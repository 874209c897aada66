// Reading passwords without echo, and plain lines from standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kelBaxSecret.h"

enum kelBaxPromptResultType : std::uint32_t {
  kelBaxPromptLineRead = 0,
  // The line was longer than allowed: it has been read to its end and nothing of it is kept.
  kelBaxPromptLineTooLong = 1,
  // End of input before any character, or the input or the terminal failed.
  kelBaxPromptNoInput = 2,
};

// Shows prompt and reads one line without its newline into result. With a controlling terminal, the
// prompt goes to the terminal and the line is read from it with echo off; the terminal's settings
// are restored on return and also when SIGINT, SIGTERM, SIGQUIT, SIGHUP or SIGTSTP arrive meanwhile
// (the signal then takes its former course; after a stop, echo goes off again). Type-ahead from
// before the prompt is discarded, as the platform's getpass does. Without a controlling terminal the
// prompt goes to standard output and the line comes from standard input. At most maximumLength
// characters (and never more than the secret's capacity) are accepted.
kelBaxPromptResultType KelBaxPromptWithoutEcho(const char *prompt, std::size_t maximumLength, kelBaxSecret *result);

// One line from standard input, without its newline, read byte by byte so that no later line is
// taken into a buffer. Longer lines than maximumLength are consumed and refused.
kelBaxPromptResultType KelBaxReadStandardInputLine(std::size_t maximumLength, std::string *result);
