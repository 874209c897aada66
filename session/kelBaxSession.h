/* kelBaxSession: which account, if any, the request's session belongs to, for the web project's own
 * CGI programs, so that their pages can require sign-in.
 *
 * The sessions are kept by the account that owns the data, in a directory nobody else can read; a
 * CGI program runs as the web server's user. So the library does not read them: it runs the
 * installed session check (kelBaxSessionCheck.cgi, set-user-id to that account) with nothing but the
 * request's Cookie header and client address, and reads its answer. Usable from C and from C++; see
 * kelBaxSession(3). */
#ifndef KEL_BAX_SESSION_H
#define KEL_BAX_SESSION_H

#ifdef __cplusplus
#define KEL_BAX_SESSION_NOEXCEPT noexcept
extern "C" {
#else
#define KEL_BAX_SESSION_NOEXCEPT
#endif

/* A nickname of at most 32 characters and its terminator. */
#define KEL_BAX_SESSION_NICKNAME_SIZE 33

/* The numbers are part of the interface: never renumber. */
typedef enum kelBaxSessionResultType {
  /* A signed-in session: the account is filled in. */
  kelBaxSessionSignedIn = 0,
  /* Nobody is signed in: no session cookie, or one that is expired, idle too long, presented from
   * another address than the one that signed in, ended, or of an account removed or locked since. */
  kelBaxSessionNobody = 1,
  /* The check could not be run, or gave no answer that reads: treat the request as nobody's. */
  kelBaxSessionUnavailable = 2,
  /* A missing account argument, or a cookie header or address that no web server would give. */
  kelBaxSessionInvalidArgument = 3
} kelBaxSessionResultType;

typedef struct kelBaxSessionAccountType {
  char nickname[KEL_BAX_SESSION_NICKNAME_SIZE];
  /* A smaller number carries more rights: 1 is the administrator. */
  unsigned long long profile;
} kelBaxSessionAccountType;

/* The session of this CGI process's request: HTTP_COOKIE and REMOTE_ADDR as the web server set
 * them. checker: the session check's full file name, or null for the one the library was built to
 * find installed (pkg-config --variable=checker kelBaxSession names the one of an installed tree).
 * account is filled only for kelBaxSessionSignedIn, and emptied otherwise. */
kelBaxSessionResultType KelBaxGetSessionAccount(const char *checker,
                                                kelBaxSessionAccountType *account) KEL_BAX_SESSION_NOEXCEPT;

/* The same for a Cookie header (null or "" for none) and a client address given by the caller. */
kelBaxSessionResultType KelBaxCheckSession(const char *checker, const char *cookieHeader, const char *clientAddress,
                                           kelBaxSessionAccountType *account) KEL_BAX_SESSION_NOEXCEPT;

/* The session check the library was built to find installed. */
const char *KelBaxSessionChecker(void) KEL_BAX_SESSION_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KEL_BAX_SESSION_H */
