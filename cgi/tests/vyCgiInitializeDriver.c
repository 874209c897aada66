/* Runs vyCgiInitialize once on a urlencoded POST body read from standard input, for measuring
 * its time and memory: vyCgiInitializeDriver < body. CONTENT_LENGTH, when not set, is the size
 * of standard input, which must then be a regular file. Prints the result and the number of
 * form fields. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "vycgi.h"

int main(void) {
  int outsideWebServer = 0;
  long fields = 0;
  const vyCgiFormEntryType *entry;
  vyCgiErrorType result;

  if (getenv("CONTENT_LENGTH") == NULL) {
    struct stat input;
    char length[32];
    if (fstat(0, &input) != 0 || !S_ISREG(input.st_mode)) {
      fputs("standard input must be a file, or CONTENT_LENGTH set\n", stderr);
      return 2;
    }
    snprintf(length, sizeof length, "%lld", (long long)input.st_size);
    setenv("CONTENT_LENGTH", length, 1);
  }
  setenv("SERVER_SOFTWARE", "vyCgiInitializeDriver", 1);
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);

  result = vyCgiInitialize(&outsideWebServer);
  for (entry = vyCgiFormEntryFirst; entry != NULL; entry = entry->next)
    ++fields;
  fprintf(stderr, "result=%d fields=%ld\n", (int)result, fields);
  vyCgiFreeResources();
  return result == vyCgiSuccess ? 0 : 1;
}
