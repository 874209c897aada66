/* A CGI program: greets the name of its form, between a page and a footer made from HTML files. */
#include <stdio.h>

#include <vycgi.h>

#include "show_page.h"
#include "vycgi_page_footer.h"

int main(void) {
  int outside = 0;
  char name[33];
  if (vyCgiInitialize(&outside) != vyCgiSuccess)
    return 1;
  if (outside) {
    puts("outside a web server");
    return 0;
  }
  if (vyCgiGetFormStringNoNewLines("name", name, sizeof name - 1) != vyCgiSuccess)
    name[0] = '\0';
  vyCgiBeginHttpHeader(NULL);
  vyCgiEndHttpHeader();
  show_page();
  printf("<p>Hello, %s!</p>\n", name);
  vycgi_page_footer();
  vyCgiFreeResources();
  return 0;
}
