// A signed-in person's web session: one vycgi session file per account in the configuration's
// sessions directory, bound to the client address, ended by its idle time or its lifetime; and the
// form token that proves a POST came from one of our own pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelBaxConfiguration.h"
#include "kelBaxErrors.h"

struct kelBaxWebSessionType {
  std::string nickname;
  // What every form of a signed-in page carries: a one-way function of the session's secret, which
  // another site cannot read or make.
  std::string token;
};

// The name of the account's session cookie: one per account, so that two people never share a file.
std::string KelBaxWebSessionCookieName(std::string_view nickname);

// The request's session: a cookie of ours whose file matches it, from the address that signed in,
// within its lifetime and its idle time (a session idle for too long is removed). Using it counts as
// activity. Nothing for none.
std::optional<kelBaxWebSessionType> KelBaxFindWebSession(const kelBaxConfigurationOptionsType &configuration);

// A fresh session for nickname (whatever the browser had is never taken over), replacing the
// account's earlier one: cookieLine gets the Set-Cookie header line to send. Makes the sessions
// directory (0700) on first use. 59 when it cannot be made.
kelBaxErrorType KelBaxStartWebSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                      kelBaxWebSessionType &session, std::string &cookieLine);

// Ends nickname's session: its file goes, and cookieLine gets the line that makes the browser drop
// the cookie. 59 when the file cannot be removed.
kelBaxErrorType KelBaxEndWebSession(const kelBaxConfigurationOptionsType &configuration, std::string_view nickname,
                                    std::string &cookieLine);

// Whether presented is the session's form token, compared in a time that does not depend on where
// the texts first differ. A missing token is never the session's.
bool KelBaxIsWebSessionToken(const char *presented, const kelBaxWebSessionType &session);

// The nickname of the request's session, by the rules of KelBaxFindWebSession (and counting as its
// use), without the form token, which only a page with forms needs; sessionValue, when given, points
// at the cookie's value in vycgi's cookie list.
std::optional<std::string> KelBaxFindWebSessionNickname(const kelBaxConfigurationOptionsType &configuration,
                                                        const char **sessionValue = nullptr);
