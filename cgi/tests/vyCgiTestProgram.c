/* A small CGI program in C for the web-server tests.
 *
 * The form field "action" selects what it does: "show" (the default) lists the request as the
 * library parsed it, "create", "check" and "destroy" work on the session named by the field
 * "cookie" (default "session") with the lifetime in "lifetime", "errorpage" writes an error page.
 * Session files go to the directory named by VYCGI_TEST_SESSIONS. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vycgi.h"

static void formString(const char *name, char *destination, unsigned maximumLength, const char *fallback) {
  if (vyCgiGetFormStringNoNewLines(name, destination, maximumLength) != vyCgiSuccess) {
    strcpy(destination, fallback);
  }
}

static void show(void) {
  const vyCgiFormEntryType *entry;
  char name[1026];
  char value[4097];
  char address[64];
  int result;

  vyCgiBeginHttpHeader("text/plain");
  vyCgiEndHttpHeader();
  printf("method=%s\n", vyCgiEnvironmentVariablesValues[9]);
  printf("query=%s\n", vyCgiEnvironmentVariablesValues[15]);
  printf("length=%d\n", vyCgiContentLength);
  for (entry = vyCgiFormEntryFirst; entry != NULL; entry = entry->next) {
    printf("field [%s]=[%s]\n", entry->name, entry->value);
  }
  while ((result = vyCgiGetCookie(name, sizeof name - 1, value, sizeof value - 1)) == vyCgiSuccess) {
    printf("cookie [%s]=[%s]\n", name, value);
  }
  printf("cookies end=%d\n", result);
  printf("browser=%d\n", browser);
  if (vyCgiGetEnvironmentVariableValueBounded(VY_CGI_REMOTE_ADDR_INDEX, address, sizeof address) == vyCgiSuccess) {
    printf("remote=%s\n", address);
  }
}

int main(void) {
  int outsideWebServer = 0;
  char action[33];
  char cookie[65];
  char lifetime[12];
  const char *directory = getenv("VYCGI_TEST_SESSIONS");

  if (vyCgiInitialize(&outsideWebServer) != vyCgiSuccess) {
    /* The library has already answered with its own error page. */
    vyCgiFreeResources();
    return 0;
  }
  if (outsideWebServer) {
    puts("not run by a web server");
    return 0;
  }

  formString("action", action, sizeof action - 1, "show");
  formString("cookie", cookie, sizeof cookie - 1, "session");
  formString("lifetime", lifetime, sizeof lifetime - 1, "0");

  if (strcmp(action, "create") == 0) {
    int result;
    vyCgiBeginHttpHeader("text/plain");
    result = vyCgiCreateCookie(directory, cookie, atoi(lifetime));
    vyCgiEndHttpHeader();
    printf("create=%d\n", result);
  } else if (strcmp(action, "check") == 0) {
    int result = vyCgiCheckCookie(directory, cookie);
    vyCgiBeginHttpHeader("text/plain");
    vyCgiEndHttpHeader();
    printf("check=%d\n", result);
  } else if (strcmp(action, "destroy") == 0) {
    int result;
    vyCgiBeginHttpHeader("text/plain");
    result = vyCgiDestroyCookie(directory, cookie);
    vyCgiEndHttpHeader();
    printf("destroy=%d\n", result);
  } else if (strcmp(action, "errorpage") == 0) {
    vyCgiBeginHttpHeader(NULL);
    vyCgiEndHttpHeader();
    vyCgiShowErrorPage("Erro de teste", vyCgiHtmlErrorMessages[vyCgiFormFieldNotFound], NULL);
  } else {
    show();
  }
  vyCgiFreeResources();
  return 0;
}
