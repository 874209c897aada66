// The full-screen terminal mode of -N: a hint and a bordered window until F1 is pressed.
#pragma once

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

struct _win_st; // ncurses' WINDOW, so that callers need not see the library's macros

// Neither the record nor the nickname is read. kelBaxOk once F1 (or the end of the terminal's input)
// has ended the mode and the terminal is restored; kelBaxIncorrectEnvironment, with the terminal
// untouched, when standard input and output are not a terminal curses can drive.
kelBaxErrorType KelBaxRunNcursesInterface(const kelBaxConfigurationOptionsType *options, const char *user,
                                          kelBaxLanguageType language);

// A window of that size and position with the terminal's default border, already on the screen.
_win_st *kelBaxNcursesCreateNewWindow(int height, int width, int top, int left);

// Blanks the border on the screen, then deletes the window.
void kelBaxNcursesDestroyWindow(_win_st *window);
