/* vycgi: support library for the project's CGI programs.
 *
 * One request per process: call vyCgiInitialize first, read fields and cookies, write the
 * header lines (vyCgiBeginHttpHeader, cookie lines, vyCgiEndHttpHeader), write the page, and
 * call vyCgiFreeResources last. Usable from C and from C++. */
#ifndef VYCGI_H
#define VYCGI_H

#include <stddef.h>

#ifdef __cplusplus
#define VY_CGI_NOEXCEPT noexcept
extern "C" {
#else
#define VY_CGI_NOEXCEPT
#endif

/* Result codes; the numbers are part of the interface: never renumber. */
typedef enum vyCgiErrorType {
  vyCgiSuccess = 0,
  vyCgiUnrecoverableError = 1,
  vyCgiMemoryAllocationError = 2,
  vyCgiInputOutputError = 3,
  vyCgiInvalidContentLength = 4,
  vyCgiInvalidContentType = 5,
  vyCgiInvalidRequestMethod = 6,
  vyCgiFormFieldNotFound = 7,
  vyCgiFormFieldTooLong = 8,
  vyCgiInvalidCookieName = 9,
  vyCgiInvalidCookieValue = 10,
  vyCgiInvalidCookieExpiration = 11,
  vyCgiInvalidCookiePath = 12,
  vyCgiInvalidCookieDomain = 13,
  vyCgiInvalidCookieSecurity = 14,
  vyCgiInvalidCookieLength = 15,
  vyCgiCookieNotFound = 16,
  vyCgiNoMoreCookies = 17,
  vyCgiInvalidEnvironmentVariable = 18,
  vyCgiMissingCookieDirectory = 19,
  vyCgiMissingCookieName = 20,
  vyCgiCookieCheckFailed = 21,
  /* Only the bounded environment operations return it: the text does not fit the destination. */
  vyCgiDestinationTooSmall = 22,
  /* vyCgiInitialize: the request body or the number of form fields is above the build's maximum. */
  vyCgiRequestBodyTooLarge = 23,
  vyCgiTooManyFormFields = 24
} vyCgiErrorType;

typedef enum vyCgiBrowserType { vyCgiBrowserOther = 0, vyCgiBrowserMsie = 1, vyCgiBrowserLynx = 2 } vyCgiBrowserType;

#define VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES 34
#define VY_CGI_NUMBER_OF_ERROR_MESSAGES 25

/* Index of REMOTE_ADDR in the environment table; the indices never change. */
#define VY_CGI_REMOTE_ADDR_INDEX 18

/* A form field, decoded. The library owns every record and text. */
typedef struct vyCgiFormEntryType {
  char *name;
  char *value;
  struct vyCgiFormEntryType *next;
} vyCgiFormEntryType;

/* A cookie of the request, exactly as sent. The library owns every record and text. */
typedef struct vyCgiCookieType {
  char *name;
  char *value;
  struct vyCgiCookieType *next;
} vyCgiCookieType;

/* Environment table, three parallel columns indexed 0 to 33. */
extern const char *const vyCgiEnvironmentVariablesNames[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES];
extern const char *const vyCgiEnvironmentVariablesStrings[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES];
extern const char *vyCgiEnvironmentVariablesValues[VY_CGI_NUMBER_OF_ENVIRONMENT_VARIABLES];

/* Texts for codes 0 to 24: with HTML entities for pages, without accents for plain text. */
extern const char *const vyCgiHtmlErrorMessages[VY_CGI_NUMBER_OF_ERROR_MESSAGES];
extern const char *const vyCgiTextErrorMessages[VY_CGI_NUMBER_OF_ERROR_MESSAGES];

extern int vyCgiContentLength;

/* Form entries in the order of the data; repeated names are all kept. */
extern vyCgiFormEntryType *vyCgiFormEntryFirst;
extern vyCgiFormEntryType *vyCgiFormEntryLast;

/* Cookies in the reverse order of the Cookie header, and the reading cursor of vyCgiGetCookie. */
extern vyCgiCookieType *vyCgiCookieFirst;
extern vyCgiCookieType *vyCgiCookieNext;

/* One of vyCgiBrowserType, from the user agent. */
extern int browser;

extern const char *const monthString[12];
extern const char *const dayString[7];

/* Alphabet of session values. */
extern const char vyCgiCookieValidCharacteres[63];

/* Request parsing. */
vyCgiErrorType vyCgiInitialize(int *outsideWebServer) VY_CGI_NOEXCEPT;
vyCgiFormEntryType *vyCgiFindFirstFormEntry(const char *name) VY_CGI_NOEXCEPT;
/* A null destination here and in the environment value operations gives vyCgiUnrecoverableError,
 * the library's code for a missing argument. */
vyCgiErrorType vyCgiGetFormStringNoNewLines(const char *name, char *destination,
                                            unsigned maximumLength) VY_CGI_NOEXCEPT;
/* Unbounded: the destination must hold the whole text. */
vyCgiErrorType vyCgiGetEnvironmentVariableValue(unsigned index, char *destination) VY_CGI_NOEXCEPT;
vyCgiErrorType vyCgiGetEnvironmentVariableDescription(unsigned index, char *destination) VY_CGI_NOEXCEPT;
/* Bounded: destinationSize counts the terminator. A text that does not fit gives
 * vyCgiDestinationTooSmall and an empty destination (when destinationSize is not 0). */
vyCgiErrorType vyCgiGetEnvironmentVariableValueBounded(unsigned index, char *destination,
                                                       size_t destinationSize) VY_CGI_NOEXCEPT;
vyCgiErrorType vyCgiGetEnvironmentVariableDescriptionBounded(unsigned index, char *destination,
                                                             size_t destinationSize) VY_CGI_NOEXCEPT;
void vyCgiFreeResources(void) VY_CGI_NOEXCEPT;

/* HTTP output. */
void vyCgiBeginHttpHeader(const char *contentType) VY_CGI_NOEXCEPT;
void vyCgiEndHttpHeader(void) VY_CGI_NOEXCEPT;
int vyCgiShowErrorPage(const char *title, const char *firstLine, const char *secondLine) VY_CGI_NOEXCEPT;

/* Cookies and sessions. The lines they write belong between the begin and end of the header.
 * Session cookies carry HttpOnly and SameSite=Lax, and Secure when HTTPS is "on". */
int vyCgiSetCookie(const char *name, const char *value, int lifetime) VY_CGI_NOEXCEPT;
int vyCgiCreateCookie(const char *directory, const char *name, int lifetime) VY_CGI_NOEXCEPT;
int vyCgiDestroyCookie(const char *directory, const char *name) VY_CGI_NOEXCEPT;
int vyCgiCheckCookie(const char *directory, const char *name) VY_CGI_NOEXCEPT;
/* A null name destination gives vyCgiInvalidCookieName, a null value destination
 * vyCgiInvalidCookieValue. */
int vyCgiGetCookie(char *name, unsigned maximumNameLength, char *value, unsigned maximumValueLength) VY_CGI_NOEXCEPT;
int vyCgiGetSpecificCookie(const char *name, unsigned maximumNameLength, char *value,
                           unsigned maximumValueLength) VY_CGI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VYCGI_H */
