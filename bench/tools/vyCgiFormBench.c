/* Parses the urlencoded body on standard input with vycgi, as a CGI program would, and prints how
 * many fields it found and how many bytes their decoded names and values hold. */
#include <stdio.h>
#include <string.h>

#include "vycgi.h"

int main(void) {
  int outside = 0;
  if (vyCgiInitialize(&outside) != vyCgiSuccess || outside) {
    fputs("vycgi could not read the request\n", stderr);
    return 1;
  }
  unsigned long fields = 0;
  unsigned long bytes = 0;
  for (const vyCgiFormEntryType *entry = vyCgiFormEntryFirst; entry != NULL; entry = entry->next) {
    ++fields;
    bytes += strlen(entry->name) + strlen(entry->value);
  }
  printf("fields %lu bytes %lu\n", fields, bytes);
  vyCgiFreeResources();
  return 0;
}
