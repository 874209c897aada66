// Delivery of one plain-text message through an SMTP relay.
//
// The module knows nothing of users or of kelBaxErrorType: it speaks in small int results of its
// own, and callers turn any non-zero result of sendMail into kelBaxCouldNotSendEmail.
#pragma once

// Results of sendMail. 9 is the validators' rejection and never comes out of sendMail.
inline constexpr int sendMailOk = 0;
inline constexpr int sendMailRelayHostMissing = 1;
inline constexpr int sendMailBadSender = 2;
inline constexpr int sendMailBadRecipient = 3;
inline constexpr int sendMailBodyMissing = 4;
inline constexpr int sendMailSocketFailed = 5;
inline constexpr int sendMailConnectFailed = 6;
inline constexpr int sendMailTransferFailed = 7;
inline constexpr int sendMailUnexpectedReply = 8;
inline constexpr int sendMailInvalidCharacter = 9;
inline constexpr int sendMailBadLocalDomain = 10;

// Sends one message in one blocking conversation (HELO, MAIL, RCPT, DATA, message, QUIT) and
// drops the connection. A null pointer is a missing argument; so is an empty relay host, sender
// or recipient. An empty or null local domain announces this host's own name. Connecting and
// every reply are bounded by getSmtpTimeoutSeconds(). The body uses "\n" line ends; it goes on
// the wire with CRLF line ends (a bare "\r" is a line end too, so none reaches the wire) and
// dot-stuffing, and arrives with its bytes otherwise unchanged.
int sendMail(const char *localDomain, const char *relayHost, int port, const char *senderAddress,
             const char *recipientAddress, const char *subject, const char *body);

// 0 when every character is an ASCII letter, digit, ".", "-" or "_" (the empty text passes),
// 9 otherwise (also for a null pointer).
int checkDomain(const char *domain);

// As checkDomain, with "@" allowed too. Only the characters are tested.
int checkEmailAddress(const char *address);
