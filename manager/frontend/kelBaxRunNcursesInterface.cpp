#include "kelBaxRunNcursesInterface.h"

#include <ncurses.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

_win_st *kelBaxNcursesCreateNewWindow(int height, int width, int top, int left) {
  WINDOW *window = newwin(height, width, top, left);
  if (window == nullptr)
    return nullptr;
  wborder(window, 0, 0, 0, 0, 0, 0, 0, 0);
  wrefresh(window);
  return window;
}

void kelBaxNcursesDestroyWindow(_win_st *window) {
  if (window == nullptr)
    return;
  wborder(window, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ');
  wrefresh(window);
  delwin(window);
}

kelBaxErrorType KelBaxRunNcursesInterface(const kelBaxConfigurationOptionsType *, const char *,
                                          kelBaxLanguageType language) {
  // Without a terminal on both ends curses would either end the process or wait on input that
  // never comes.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)
    return kelBaxIncorrectEnvironment;
  SCREEN *screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr)
    return kelBaxIncorrectEnvironment;

  cbreak();
  keypad(stdscr, TRUE);
  const int height = LINES;
  const int width = COLS;
  const int top = (LINES - height) / 2;
  const int left = (COLS - width) / 2;

  printw("%s", language == kelBaxPortuguese ? "Pressione F1 para sair." : "Press F1 to exit.");
  refresh();
  // As large as the terminal, it is drawn over the hint; it lives until the end of curses mode.
  kelBaxNcursesCreateNewWindow(height, width, top, left);

  for (;;) {
    errno = 0;
    const int key = getch();
    if (key == KEY_F(1))
      break;
    // A blocking read fails only when the terminal's input is gone, after which F1 can never come.
    if (key == ERR && errno != EINTR)
      break;
  }

  endwin();
  delscreen(screen);
  return kelBaxOk;
}
