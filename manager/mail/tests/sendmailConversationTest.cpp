// The SMTP conversation against a scripted relay: what goes on the wire, and every way a relay can
// misbehave.
#include <chrono>
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "mailTestEnvironment.h"
#include "partialWrites.h"
#include "kelBaxTestScriptedRelay.h"
#include "sendmail.h"

namespace {

// Several expected transcripts in the tables below spell out the sender's address, so a change
// here must be made there too.
constexpr const char *sender = "kelbax@example.org";
constexpr const char *recipient = "ana.silva@example.net";

// The commands a relay has received once the recipient was sent. Tests append "DATA\r\n" when the
// conversation should get that far.
std::string heloMailRcpt(const std::string &helo = "example.net") {
  return "HELO " + helo + "\r\nMAIL FROM:<" + sender + ">\r\nRCPT TO:<" + recipient + ">\r\n";
}

bool endsWith(const std::string &text, const std::string &tail) {
  // The size comparison comes first because the unsigned subtraction would wrap for a text shorter
  // than its tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ownHostName() {
  char name[256] = {};
  // gethostname may leave a truncated name without a terminator. The zeroed array and the size
  // reduced by one guarantee a final zero byte.
  gethostname(name, sizeof name - 1);
  return name;
}

// Base of the conversation tests. It sets the timeout through the same environment variable
// sendMail's settings are read from, so setTimeout has to be called before sendMail. Twenty
// seconds leaves room for a slow machine, while a conversation that goes wrong still ends; tests
// that wait for the timeout itself lower it to 1.
class SendMailConversation : public ::testing::Test {
protected:
  void SetUp() override { environment_.set("KEL_BAX_SMTP_TIMEOUT", "20"); }
  void setTimeout(int seconds) { environment_.set("KEL_BAX_SMTP_TIMEOUT", std::to_string(seconds)); }

  ScopedEnvironment environment_;
};

TEST_F(SendMailConversation, SpeaksStandardSmtpWithBracketsCrlfAndDotStuffing) {
  ScriptedRelay relay(acceptingRelayScript());
  const char *body = "line one\n.starts with a dot\n..two dots\n.\nlast line without end";
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "Project", body));

  const std::string &wire = relay.transcript();
  std::string head = heloMailRcpt() + "DATA\r\n";
  ASSERT_EQ(head, wire.substr(0, head.size()));
  // The search starts after the DATA command, so the first empty line it finds is the one that
  // ends the header block.
  std::size_t bodyStart = wire.find("\r\n\r\n", head.size());
  ASSERT_NE(std::string::npos, bodyStart);
  // The body has no final line end, so a CRLF is added before the closing dot. Each line that
  // starts with a dot has gained one: ".." arrives as "...", and the line holding a single dot
  // arrives as "..", so it cannot end the message early.
  EXPECT_EQ("line one\r\n..starts with a dot\r\n...two dots\r\n..\r\nlast line without end"
            "\r\n.\r\nQUIT\r\n",
            wire.substr(bodyStart + 4));
  // The 2 keeps the CRLF that ends the last header line, so that each header can be matched with
  // its line end.
  std::string headers = wire.substr(head.size(), bodyStart + 2 - head.size());
  EXPECT_EQ(0u, headers.find(std::string("From: ") + sender + "\r\nTo: " + recipient + "\r\nSubject: Project\r\n"));
}

// A body's bytes as the relay receives them after the header block's empty line, to the end.
struct WireBodyCase {
  // The expected wire text includes the closing dot line but not the QUIT that follows it, which
  // the test appends.
  const char *name;
  std::string body;
  std::string wire;
};

void PrintTo(const WireBodyCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

// The fixture is already a GoogleTest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class WireBody : public SendMailConversation, public ::testing::WithParamInterface<WireBodyCase> {};

TEST_P(WireBody, ArrivesInSmtpForm) {
  ScriptedRelay relay(acceptingRelayScript());
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", GetParam().body.c_str()));
  const std::string &wire = relay.transcript();
  std::size_t bodyStart = wire.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, bodyStart);
  EXPECT_EQ(GetParam().wire + "QUIT\r\n", wire.substr(bodyStart + 4));
  // Checks the whole transcript, commands and headers included. If a CR were the very last byte,
  // wire[at + 1] would be the string's terminating zero, so the check would fail without reading
  // past the end.
  for (std::size_t at = wire.find('\r'); at != std::string::npos; at = wire.find('\r', at + 1)) {
    ASSERT_EQ('\n', wire[at + 1]) << "bare CR at byte " << at << " of " << wire;
  }
}

// In "MixedLineEnds" the "\n\r" after d is two line ends, which gives an empty line before e. The
// bodies "a\r\nb" and "a\nb\n" end up the same on the wire, since the closing dot needs a line of
// its own whether or not the body ended its last line.
INSTANTIATE_TEST_SUITE_P(
    ScriptedRelay, WireBody,
    ::testing::Values(WireBodyCase{"LineFeeds", "a\nb\n", "a\r\nb\r\n.\r\n"},
                      WireBodyCase{"Crlf", "a\r\nb", "a\r\nb\r\n.\r\n"},
                      WireBodyCase{"BareCarriageReturn", "a\rb", "a\r\nb\r\n.\r\n"},
                      // Left bare, this CR and the end marker's CRLF would arrive as an extra empty line, or none.
                      WireBodyCase{"CarriageReturnEndsTheBody", "a\r", "a\r\n.\r\n"},
                      WireBodyCase{"CarriageReturnBeforeCrlf", "a\r\r\nb", "a\r\n\r\nb\r\n.\r\n"},
                      // "\r.\r" is the end of data to a relay that takes a bare CR for a line end.
                      WireBodyCase{"DotBetweenCarriageReturns", "a\r.\rb", "a\r\n..\r\nb\r\n.\r\n"},
                      WireBodyCase{"MixedLineEnds", "a\nb\r\nc\rd\n\re", "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n.\r\n"}),
    [](const ::testing::TestParamInfo<WireBodyCase> &named) { return std::string(named.param.name); });

TEST_F(SendMailConversation, BodyEndingItsLastLineGetsNoExtraEmptyLine) {
  ScriptedRelay relay(acceptingRelayScript());
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", "a\nb\n"));
  // Matching from the empty line after the headers fixes the whole body, so an extra empty line at
  // either end would show.
  EXPECT_TRUE(endsWith(relay.transcript(), "\r\n\r\na\r\nb\r\n.\r\nQUIT\r\n")) << relay.transcript();
}

TEST_F(SendMailConversation, EmptyLocalDomainAnnouncesThisHost) {
  ScriptedRelay relay(acceptingRelayScript());
  ASSERT_EQ(0, sendMail("", "127.0.0.1", relay.port(), sender, recipient, "s", "b"));
  std::string host = ownHostName();
  // With an empty name the comparison below would expect "HELO " with nothing after it and prove
  // nothing about the host name.
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(0u, relay.transcript().find("HELO " + host + "\r\nMAIL FROM:"));
}

TEST_F(SendMailConversation, PortUsesItsLow16Bits) {
  ScriptedRelay relay(acceptingRelayScript());
  // For a relay on port 40000 this passes 105536, whose low 16 bits are 40000 again. Reaching the
  // relay and getting 0 is the proof.
  EXPECT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port() + 65536, sender, recipient, "s", "b"));
}

// A relay that misbehaves: the result, and the client's last words (nothing may follow a failure).
struct RelayFaultCase {
  // A relay script with the result it must lead to. The transcript is compared only when expected
  // is not 0, so the successful rows leave it empty. Rows in which the relay falls silent set a
  // timeout of 1 second, because the test waits for it to run out.
  const char *name;
  std::vector<RelayStep> script;
  int expected;
  std::string transcript;
  int timeoutSeconds = 20;
};

void PrintTo(const RelayFaultCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class RelayFault : public SendMailConversation, public ::testing::WithParamInterface<RelayFaultCase> {};

TEST_P(RelayFault, GivesItsResultAndStopsThere) {
  const RelayFaultCase &c = GetParam();
  setTimeout(c.timeoutSeconds);
  ScriptedRelay relay(c.script);
  auto started = std::chrono::steady_clock::now();
  int result = sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", "body\n");
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(c.expected, result);
  const std::string &wire = relay.transcript();
  // On success the whole message lies between the commands and the end, so only the end is
  // compared. After a failure the transcript must match completely, which shows that neither a
  // further command nor a QUIT was sent.
  if (c.expected == 0) {
    EXPECT_TRUE(endsWith(wire, "\r\nbody\r\n.\r\nQUIT\r\n")) << wire;
  } else {
    EXPECT_EQ(c.transcript, wire);
  }
  // The bound is what keeps a dead relay from hanging the caller.
  EXPECT_LT(elapsed, std::chrono::seconds(c.timeoutSeconds + 10));
}

// The greeting the relay sends on its own before the client may speak; the scripts that go past
// this stage start with it.
const std::string greeting = "220 relay ready\r\n";

// A dash after the code means more lines follow, and a blank or the line's end closes the reply.
// "250-first line" followed by "550 refused" is therefore a refusal. A line may arrive in pieces,
// as "25" and "0 sender ok" do, and a bare "250" is complete. The code must also suit the command:
// 354 is wrong for RCPT, and 250 is wrong for DATA. A relay that closes in place of a reply gives
// 8, while one that stays silent or never finishes its reply gives 7.
INSTANTIATE_TEST_SUITE_P(
    ScriptedRelay, RelayFault,
    ::testing::Values(
        RelayFaultCase{"GreetingInSeveralSegments",
                       {relaySend("220-relay.example.org"), relaySend(" ESMTP\r\n220-second line\r\n"),
                        relaySend("220 ready\r\n"), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(),
                        relaySend("250 ok\r\n"), relayReadLine(), relaySend("250 ok\r\n"), relayReadLine(),
                        relaySend("354 go\r\n"), relayReadData(), relaySend("250 queued\r\n"), relayReadLine(),
                        relaySilent()},
                       0,
                       {}},
        RelayFaultCase{"MultiLineRepliesAndSplitLines",
                       {relaySend(greeting), relayReadLine(),
                        relaySend("250-relay.example.org\r\n250-SIZE 1000000\r\n250 HELP\r\n"), relayReadLine(),
                        relaySend("25"), relaySend("0 sender ok\r\n"), relayReadLine(), relaySend("250-recipient\r\n"),
                        relaySend("250 ok\r\n"), relayReadLine(), relaySend("354 go\r\n"), relayReadData(),
                        relaySend("250\r\n"), relayReadLine(), relaySilent()},
                       0,
                       {}},
        RelayFaultCase{
            "FinalLineOfAMultiLineReplyJudges",
            {relaySend(greeting), relayReadLine(), relaySend("250-first line\r\n550 refused\r\n"), relaySilent()},
            8,
            "HELO example.net\r\n"},
        RelayFaultCase{"GreetingRefused", {relaySend("554 no service\r\n"), relaySilent()}, 8, ""},
        RelayFaultCase{"ReplyNotInReplyForm",
                       {relaySend(greeting), relayReadLine(), relaySend("hello there\r\n"), relaySilent()},
                       8,
                       "HELO example.net\r\n"},
        RelayFaultCase{"SenderRefused",
                       {relaySend(greeting), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(),
                        relaySend("553 5.1.0 Sender address syntax error\r\n"), relaySilent()},
                       8,
                       "HELO example.net\r\nMAIL FROM:<kelbax@example.org>\r\n"},
        RelayFaultCase{"Answer354ToRcpt",
                       {relaySend(greeting), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(),
                        relaySend("250 ok\r\n"), relayReadLine(), relaySend("354 go ahead\r\n"), relaySilent()},
                       8,
                       heloMailRcpt()},
        RelayFaultCase{"Answer250ToData",
                       {relaySend(greeting), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(),
                        relaySend("250 ok\r\n"), relayReadLine(), relaySend("250 ok\r\n"), relayReadLine(),
                        relaySend("250 ok\r\n"), relaySilent()},
                       8,
                       heloMailRcpt() + "DATA\r\n"},
        RelayFaultCase{
            "ClosesInsteadOfReplyingToMail",
            {relaySend(greeting), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(), relayClose()},
            8,
            "HELO example.net\r\nMAIL FROM:<kelbax@example.org>\r\n"},
        RelayFaultCase{"ClosesInTheMiddleOfAReply",
                       {relaySend(greeting), relayReadLine(), relaySend("250-hello\r\n250 he"), relayClose()},
                       8,
                       "HELO example.net\r\n"},
        RelayFaultCase{"SilentInsteadOfGreeting", {relaySilent()}, 7, "", 1},
        RelayFaultCase{
            "SilentAfterHelo", {relaySend(greeting), relayReadLine(), relaySilent()}, 7, "HELO example.net\r\n", 1},
        RelayFaultCase{"ReplyNeverEnds",
                       {relaySend(greeting), relayReadLine(), relaySend("250-more to come\r\n"), relaySilent()},
                       7,
                       "HELO example.net\r\n",
                       1}),
    [](const ::testing::TestParamInfo<RelayFaultCase> &named) { return std::string(named.param.name); });

TEST_F(SendMailConversation, EndOfDataRefusedSendsNoQuit) {
  std::vector<RelayStep> script = acceptingRelayScript();
  // Step 10 has to be the reply to the end of data. Counted from 0 as in the scripts above, the
  // greeting is 0, HELO takes 1 and 2, MAIL 3 and 4, RCPT 5 and 6, DATA 7 and 8, and reading the
  // message is 9. A step added to or removed from acceptingRelayScript moves this index.
  script[10] = relaySend("554 rejected\r\n");
  ScriptedRelay relay(script);
  EXPECT_EQ(8, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", "body\n"));
  EXPECT_TRUE(endsWith(relay.transcript(), "\r\nbody\r\n.\r\n")) << relay.transcript();
}

// Invalid arguments that only show once the conversation runs: the relay must have seen exactly
// the commands before the check, and nothing after it.
struct ArgumentCase {
  // The transcript shows where the argument is checked: it holds the commands sent before sendMail
  // came to that argument, and is empty when the local domain already fails.
  const char *name;
  std::string localDomain;
  std::string sender;
  std::string recipient;
  std::string subject;
  int expected;
  std::string transcript;
};

void PrintTo(const ArgumentCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class ArgumentCheckedInOrder : public SendMailConversation, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentCheckedInOrder, StopsAtItsPlaceInTheConversation) {
  const ArgumentCase &c = GetParam();
  // This relay accepts everything, so a conversation that stops early was stopped by sendMail's
  // own check and not by a reply.
  ScriptedRelay relay(acceptingRelayScript());
  EXPECT_EQ(c.expected, sendMail(c.localDomain.c_str(), "127.0.0.1", relay.port(), c.sender.c_str(),
                                 c.recipient.c_str(), c.subject.c_str(), "body\n"));
  EXPECT_EQ(c.transcript, relay.transcript());
}

// Made only of a character the validators accept, so length is the one reason left to refuse it.
const std::string longName(6000, 'a');

// The local domain is checked before HELO, the sender after HELO has been sent, the recipient
// after MAIL, and the size of the header block after DATA. Moving a check to an earlier place
// would change the transcripts here even if the results stayed the same. The 5100-character
// subject fails only at the last stage, when the relay has already been asked to take the message.
INSTANTIATE_TEST_SUITE_P(
    ScriptedRelay, ArgumentCheckedInOrder,
    ::testing::Values(ArgumentCase{"LocalDomainWithBlank", "example .net", sender, recipient, "s", 10, ""},
                      ArgumentCase{"LocalDomainTooLongForHelo", longName, sender, recipient, "s", 10, ""},
                      ArgumentCase{"SenderWithPlusAfterHelo", "example.net", "kel+bax@example.org", recipient, "s", 2,
                                   "HELO example.net\r\n"},
                      ArgumentCase{"SenderTooLongForMail", "example.net", longName + "@example.org", recipient, "s", 2,
                                   "HELO example.net\r\n"},
                      ArgumentCase{"RecipientWithBlankAfterMail", "example.net", sender, "ana silva@example.net", "s",
                                   3, "HELO example.net\r\nMAIL FROM:<kelbax@example.org>\r\n"},
                      ArgumentCase{"RecipientTooLongForRcpt", "example.net", sender, longName + "@example.net", "s", 2,
                                   "HELO example.net\r\nMAIL FROM:<kelbax@example.org>\r\n"},
                      ArgumentCase{"SubjectTooLongForHeaderBlock", "example.net", sender, recipient,
                                   std::string(5100, 's'), 2, heloMailRcpt() + "DATA\r\n"}),
    [](const ::testing::TestParamInfo<ArgumentCase> &named) { return std::string(named.param.name); });

TEST_F(SendMailConversation, SubjectLineBreaksCannotAddHeaders) {
  ScriptedRelay relay(acceptingRelayScript());
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "Hi\r\nBcc: someone@example.com",
                        "body\n"));
  const std::string &wire = relay.transcript();
  // CR and LF are each replaced by a blank, which is why two blanks stand between "Hi" and "Bcc".
  // The text stays inside the subject, and the next check shows that no line starts with "Bcc:".
  EXPECT_NE(std::string::npos, wire.find("\r\nSubject: Hi  Bcc: someone@example.com\r\n")) << wire;
  EXPECT_EQ(std::string::npos, wire.find("\r\nBcc:"));
}

// Missing arguments are found before anything touches the network.
struct MissingCase {
  // True passes a usable value and false passes a null pointer.
  const char *name;
  bool host, sender, recipient, body;
  int expected;
};

void PrintTo(const MissingCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class MissingArgument : public SendMailConversation, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingArgument, FailsWithoutConnecting) {
  const MissingCase &c = GetParam();
  // A relay that really listens on the given port makes the last check meaningful: a connection
  // attempt would have been possible and would be noticed.
  ScriptedRelay relay(acceptingRelayScript());
  EXPECT_EQ(c.expected,
            sendMail("example.net", c.host ? "127.0.0.1" : nullptr, relay.port(), c.sender ? sender : nullptr,
                     c.recipient ? recipient : nullptr, "s", c.body ? "body" : nullptr));
  EXPECT_FALSE(relay.wasConnected());
}

// Each row also leaves out the arguments after the one it names, so the rows fix the order of the
// checks. With only the host given, sender, recipient and body are all missing, and the result
// must be 2 for the sender.
INSTANTIATE_TEST_SUITE_P(NoNetwork, MissingArgument,
                         ::testing::Values(MissingCase{"RelayHost", false, false, false, false, 1},
                                           MissingCase{"Sender", true, false, false, false, 2},
                                           MissingCase{"Recipient", true, true, false, false, 3},
                                           MissingCase{"Body", true, true, true, false, 4}),
                         [](const ::testing::TestParamInfo<MissingCase> &named) {
                           return std::string(named.param.name);
                         });

TEST_F(SendMailConversation, EmptyRelayHostSenderOrRecipientCountAsMissing) {
  ScriptedRelay relay(acceptingRelayScript());
  // The three calls share one relay, so the single check at the end covers them all.
  EXPECT_EQ(1, sendMail("example.net", "", relay.port(), sender, recipient, "s", "b"));
  EXPECT_EQ(2, sendMail("example.net", "127.0.0.1", relay.port(), "", recipient, "s", "b"));
  EXPECT_EQ(3, sendMail("example.net", "127.0.0.1", relay.port(), sender, "", "s", "b"));
  EXPECT_FALSE(relay.wasConnected());
}

TEST_F(SendMailConversation, UnresolvableRelayGives6) {
  // The top-level domain "invalid" is reserved and never resolves, so the failure comes from the
  // name lookup, before there is an address to connect to.
  EXPECT_EQ(6, sendMail("example.net", "kelbax-relay.invalid", 25, sender, recipient, "s", "b"));
}

TEST_F(SendMailConversation, RefusedConnectionGives6) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address was zeroed, so its port is 0 and the system picks a free one; getsockname then
  // reports which.
  ASSERT_EQ(0, ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address));
  ASSERT_EQ(0, ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length));
  int freePort = ntohs(address.sin_port);
  ::close(probe); // bound, never listening: nobody accepts on this port now
  // Loopback answers at once that nobody listens, so this failure does not wait for the timeout.
  EXPECT_EQ(6, sendMail("example.net", "127.0.0.1", freePort, sender, recipient, "s", "b"));
}

// A listener whose queue is full lets new connections hang unanswered, as a dead host does.
TEST_F(SendMailConversation, ConnectingIsBoundedByTheTimeout) {
  setTimeout(1);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address));
  // With a backlog of 0 and no call to accept, the one connection made by filler is enough to fill
  // the queue. The connection that sendMail tries next then gets no answer.
  ASSERT_EQ(0, ::listen(listener, 0));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length));
  int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This must succeed before sendMail runs; otherwise the queue would still have room and the
  // connection would be made.
  ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(6, sendMail("example.net", "127.0.0.1", ntohs(address.sin_port), sender, recipient, "s", "b"));
  // The timeout of 1 second plus 10 seconds for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(11));
  ::close(filler);
  ::close(listener);
}

TEST_F(SendMailConversation, PortZeroGives6WithoutConnecting) {
  EXPECT_EQ(6, sendMail("example.net", "127.0.0.1", 0, sender, recipient, "s", "b"));
  // The low 16 bits of 65536 are 0, so it counts as port 0, although 65536 itself is not zero.
  EXPECT_EQ(6, sendMail("example.net", "127.0.0.1", 65536, sender, recipient, "s", "b"));
}

// Several hundred kilobytes, taken a few hundred bytes per write with "would block" in between,
// by a relay that reads in small pieces: every byte arrives, in order.
TEST_F(SendMailConversation, LargeBodyIsWrittenWholeThroughPartialWrites) {
  std::string body;
  std::string expectedWire;
  // Every seventh line starts with a dot, so dot-stuffing happens again and again across the
  // borders of partial writes. The running number in each line makes a lost, repeated or swapped
  // piece visible.
  for (int i = 0; body.size() < 600 * 1024; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%sline %06d of a long message, with \xF6\xE4\xFC in it", i % 7 == 0 ? "." : "",
                  i);
    body.append(line).append("\n");
    expectedWire.append(i % 7 == 0 ? "." : "").append(line).append("\r\n");
  }
  ScriptedRelay relay(acceptingRelayScript(), 4096);
  {
    // Set after the relay is created and switched off at the end of this block. It slows only
    // non-blocking sockets, so sendMail has to wait and resume from the right byte after each
    // short write.
    ScopedPartialWrites partialWrites(997);
    ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", body.c_str()));
    // Shows that the limit really took effect. A write takes at most 997 bytes and every second
    // call is turned away, so each 997 bytes cost about two calls. For a body of 614400 bytes that
    // means more than 1232; the wire form is longer than the body, which keeps the count above
    // this bound.
    EXPECT_GT(partialWriteCalls.load(), 2 * body.size() / 997);
  }
  const std::string &wire = relay.transcript();
  std::size_t bodyStart = wire.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, bodyStart);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both long texts on a failure; the
  // message gives only the sizes. The 9 added there counts ".\r\n" and "QUIT\r\n".
  EXPECT_TRUE(wire.substr(bodyStart + 4) == expectedWire + ".\r\nQUIT\r\n")
      << "wire body of " << wire.size() - bodyStart - 4 << " bytes differs from the expected "
      << expectedWire.size() + 9;
}

// A relay that goes away while the message is being written: a failed write, never a signal
// that ends the process.
struct VanishingCase {
  // The ending is the relay's last step, taken after it has read only the start of the message.
  const char *name;
  RelayStep ending;
};

void PrintTo(const VanishingCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class RelayVanishesDuringData : public SendMailConversation, public ::testing::WithParamInterface<VanishingCase> {};

TEST_P(RelayVanishesDuringData, GivesTransferFailure) {
  // Far more than the socket buffers hold, so the relay goes while the body is being written.
  std::string body;
  while (body.size() < 16 * 1024 * 1024) {
    body.append("a line of filler text for a body that cannot fit in the socket buffers\n");
  }
  // The relay accepts everything up to DATA, reads 2048 bytes of the message and then takes its
  // ending step. Nearly all of the 16 MiB is still unsent at that point, so the failure meets a
  // write and not the wait for a reply.
  ScriptedRelay relay({relaySend(greeting), relayReadLine(), relaySend("250 hello\r\n"), relayReadLine(),
                       relaySend("250 ok\r\n"), relayReadLine(), relaySend("250 ok\r\n"), relayReadLine(),
                       relaySend("354 go\r\n"), relayReadBytes(2048), GetParam().ending},
                      4096);
  // The result is 7 here, while a relay that closes when a reply is due gives 8.
  EXPECT_EQ(7, sendMail("example.net", "127.0.0.1", relay.port(), sender, recipient, "s", body.c_str()));
  // After a failed write the connection is given up, so no QUIT may follow the unfinished message.
  EXPECT_FALSE(endsWith(relay.transcript(), "QUIT\r\n"));
}

// An orderly close and a reset can reach the writing side as different socket errors; both must
// end in the same result.
INSTANTIATE_TEST_SUITE_P(ScriptedRelay, RelayVanishesDuringData,
                         ::testing::Values(VanishingCase{"Closes", relayClose()},
                                           VanishingCase{"Resets", relayReset()}),
                         [](const ::testing::TestParamInfo<VanishingCase> &named) {
                           return std::string(named.param.name);
                         });

} // namespace
