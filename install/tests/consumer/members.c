/* A page of the web project for its members only: it greets the signed-in account, and sends anybody
 * else to the sign-in page beside it. Built against an installed kelBaxSession:
 *   cc members.c $(pkg-config --cflags --libs kelBaxSession) \
 *      -DKEL_BAX_SESSION_CHECKER="\"$(pkg-config --variable=checker kelBaxSession)\"" */
#include <stdio.h>

#include <kelBaxSession.h>

/* Null: the session check where the library was built to find it installed. */
#ifndef KEL_BAX_SESSION_CHECKER
#define KEL_BAX_SESSION_CHECKER NULL
#endif

int main(void) {
  kelBaxSessionAccountType account;
  /* The page names who is signed in: no cache may keep it. */
  switch (KelBaxGetSessionAccount(KEL_BAX_SESSION_CHECKER, &account)) {
  case kelBaxSessionSignedIn:
    printf("Content-type: text/plain\nStatus: 200 OK\nCache-Control: no-store\n\n");
    printf("Hello, %s (profile %llu).\n", account.nickname, account.profile);
    break;
  case kelBaxSessionNobody:
    printf("Content-type: text/plain\nStatus: 303 See Other\nLocation: kelBaxSignIn.cgi\nCache-Control: no-store\n\n");
    printf("Sign in first: kelBaxSignIn.cgi\n");
    break;
  default:
    printf("Content-type: text/plain\nStatus: 503 Service Unavailable\nCache-Control: no-store\n\n");
    printf("Who is signed in cannot be told now.\n");
    break;
  }
  return 0;
}
