// Delivery to a real SMTP server (aiosmtpd, through the shared catcher), checked as it arrived.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"
#include <string>
#include <unistd.h>
#include <vector>

#include "kelBaxTestSmtpCatcher.h"
#include "mailFormatChecks.h"
#include "mailTestEnvironment.h"
#include "sendmail.h"
#include "smtpRelaySettings.h"

namespace {

// The part after "@" matters beyond the envelope: the Message-ID checks below expect an id at
// example.org, so changing this address means changing them too.
constexpr const char *sender = "kelbax@example.org";
constexpr const char *recipient = "ana.silva@example.net";

// Shaped like the invitation: three languages, ISO-8859-1 bytes, a link, and lines a relay must
// not mistake for the end of data.
const std::string invitationLikeBody =
    "Hello,\nYou have been invited to our system.\nYour temp password is Ab3dEf6hIj9kLm2n.\n\n"
    "Hallo,\nWenn Sie sich uns anschliessen m\xF6"
    "chten, klicken Sie hier.\n"
    "Ihr Tempor\xE4res Passwort ist 72 Stunden lang g\xFCltig.\n\n"
    ".\n..\n. a line that starts with a dot\n"
    "http://localhost/CGIs/kelBaxAcceptInvite.cgi?user=anasilva";

// Every line end (CRLF, a bare line feed, a bare carriage return) as CRLF, the form the message
// takes on the wire.
std::string withCrlf(const std::string &text) {
  // "one\r\ntwo\r\r.three\r" becomes "one", "two", an empty line and ".three", each ended by CRLF:
  // a pair counts as one line end, while two carriage returns in a row count as two.
  std::string converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      converted.append("\r\n");
      // The line feed of a pair is skipped here, or "\r\n" would turn into two line ends. The
      // length is tested first because the carriage return may be the last byte.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      converted.push_back(text[i]);
    }
  }
  return converted;
}

// Header lines are held without their CRLF, in order of arrival; the body is every byte after the
// first empty line.
struct SplitMessage {
  std::vector<std::string> headerLines;
  std::string body;
};

// Data without an empty line gives no headers and an empty body, so a malformed message shows up
// as failed header counts in the delivery test.
SplitMessage split(const std::string &data) {
  SplitMessage message;
  std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) {
    return message;
  }
  std::size_t start = 0;
  // The bound takes in the CRLF of the last header but not the empty line. For "A: 1\r\nB:
  // 2\r\n\r\nx", end is 10: the lines start at 0 and 6, start then reaches 12 and the loop stops,
  // and the body begins at 14.
  while (start < end + 2) {
    std::size_t lineEnd = data.find("\r\n", start);
    message.headerLines.push_back(data.substr(start, lineEnd - start));
    start = lineEnd + 2;
  }
  message.body = data.substr(end + 4);
  return message;
}

// Counting, rather than stopping at the first match, lets the tests fail on a header sent twice as
// well as on a missing one.
template <typename Predicate> int countLines(const std::vector<std::string> &lines, Predicate matches) {
  int count = 0;
  for (const std::string &line : lines) {
    count += matches(line) ? 1 : 0;
  }
  return count;
}

int countLinesEqual(const std::vector<std::string> &lines, const std::string &wanted) {
  return countLines(lines, [&](const std::string &line) { return line == wanted; });
}

// The value of the first header line with this name, or "" when there is none.
std::string headerValue(const std::vector<std::string> &lines, const std::string &name) {
  for (const std::string &line : lines) {
    // Searching backwards from position 0 can match only at the start of the line, so a name that
    // appears inside another header's value is not taken.
    if (line.rfind(name + ": ", 0) == 0) {
      return line.substr(name.size() + 2);
    }
  }
  return "";
}

TEST(SendMailDelivery, ArrivesWellFormedWithBodyBytesUnchanged) {
  KelBaxTestSmtpCatcher catcher;
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", catcher.port(), sender, recipient, "Project X",
                        invitationLikeBody.c_str()));

  std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(1u, mails.size());
  const KelBaxCaughtMail &mail = mails[0];
  EXPECT_EQ("example.net", mail.helo);
  EXPECT_EQ(sender, mail.mailFrom);
  EXPECT_EQ(std::vector<std::string>{recipient}, mail.rcptTos);

  // Checked on the raw data before it is split, since the split itself relies on CRLF.
  for (std::size_t i = 0; i < mail.data.size(); ++i) {
    if (mail.data[i] == '\n') {
      ASSERT_TRUE(i > 0 && mail.data[i - 1] == '\r') << "bare line feed at byte " << i;
    }
  }
  SplitMessage message = split(mail.data);
  // The body has no final line end, so one CRLF is added to what is expected. Equality also shows
  // that the lines of dots neither ended the message early nor gained or lost a dot on the way.
  EXPECT_EQ(withCrlf(invitationLikeBody) + "\r\n", message.body);

  const std::vector<std::string> &headers = message.headerLines;
  EXPECT_EQ(1, countLinesEqual(headers, "From: kelbax@example.org"));
  EXPECT_EQ(1, countLinesEqual(headers, "To: ana.silva@example.net"));
  EXPECT_EQ(1, countLinesEqual(headers, "Subject: Project X"));
  // The 6 here and the 12 below are the lengths of "Date: " and "Message-ID: ", so that the format
  // checks see the value alone.
  EXPECT_EQ(1, countLines(headers, [](const std::string &line) {
              return line.rfind("Date: ", 0) == 0 && isMailDate(line.substr(6));
            }));
  EXPECT_EQ(1, countLines(headers, [](const std::string &line) {
              return line.rfind("Message-ID: ", 0) == 0 && isMessageIdAt(line.substr(12), "example.org");
            }));
  EXPECT_EQ(1, countLinesEqual(headers, "MIME-Version: 1.0"));
  EXPECT_EQ(1, countLinesEqual(headers, "Content-Type: text/plain; charset=ISO-8859-1"));
  EXPECT_EQ(1, countLinesEqual(headers, "Content-Transfer-Encoding: 8bit"));
  // The eight checks above each account for one line, so a total of eight leaves no room for an
  // unexpected header. A header added to the mail needs its own check and a new total here.
  EXPECT_EQ(8u, headers.size());
}

struct BodyCase {
  const char *name;
  std::string body;
};

// GoogleTest finds this overload through the type's namespace and shows the case by its name
// instead of dumping the bytes of the struct.
void PrintTo(const BodyCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class SendMailBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SendMailBody, ArrivesAsWritten) {
  KelBaxTestSmtpCatcher catcher;
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", catcher.port(), sender, recipient, "s", GetParam().body.c_str()));
  std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(1u, mails.size());
  // The line that the end-of-data marker closes is the message's last line, so it arrives ended.
  std::string expected = withCrlf(GetParam().body);
  // "one\ntwo" is expected as "one\r\ntwo\r\n" and "." as ".\r\n", while "one\ntwo\n" gains
  // nothing. An empty body has no line to end and stays empty.
  if (!expected.empty() && expected.back() != '\n') {
    expected += "\r\n";
  }
  EXPECT_EQ(expected, split(mails[0].data).body);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(RealServer, SendMailBody,
                         ::testing::Values(BodyCase{"Empty", ""}, BodyCase{"EndsWithLineFeed", "one\ntwo\n"},
                                           BodyCase{"NoFinalLineFeed", "one\ntwo"}, BodyCase{"OnlyADot", "."},
                                           BodyCase{"EmptyLinesAndDots", "\n\n.\n\n..\n"},
                                           BodyCase{"AlreadyCrlf", "one\r\ntwo\r\n"},
                                           BodyCase{"BareCarriageReturns", "one\rtwo\r\r.three\r"}),
                         [](const ::testing::TestParamInfo<BodyCase> &named) { return std::string(named.param.name); });

TEST(SendMailDelivery, RecipientWithoutAtSignIsAnnouncedWithThisHost) {
  // Callers pass the part of the address after "@": none here.
  KelBaxTestSmtpCatcher catcher;
  ASSERT_EQ(0, sendMail("", "127.0.0.1", catcher.port(), sender, "postmaster", "s", "b"));
  std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(1u, mails.size());
  // The zeroed buffer and the byte held back from gethostname keep the name terminated even when
  // it is cut short.
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  EXPECT_EQ(host, mails[0].helo);
  EXPECT_EQ(std::vector<std::string>{"postmaster"}, mails[0].rcptTos);
}

// A catcher built with true turns the recipient down. The empty list shows that no message went
// through despite the refusal.
TEST(SendMailDelivery, RefusedRecipientGives8AndNothingArrives) {
  KelBaxTestSmtpCatcher catcher(true);
  EXPECT_EQ(8, sendMail("example.net", "127.0.0.1", catcher.port(), sender, recipient, "s", "b"));
  EXPECT_TRUE(catcher.messages().empty());
}

// Both mails go to one catcher, and the differing greeting and recipient of the second show that
// nothing is carried over from the first. The Message-IDs must differ although the sender is the
// same.
TEST(SendMailDelivery, EachCallIsItsOwnConversation) {
  KelBaxTestSmtpCatcher catcher;
  ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", catcher.port(), sender, recipient, "first", "1"));
  ASSERT_EQ(0, sendMail("example.com", "127.0.0.1", catcher.port(), sender, "bob@example.com", "second", "2"));
  std::vector<KelBaxCaughtMail> mails = catcher.messages();
  ASSERT_EQ(2u, mails.size());
  EXPECT_EQ(1, mails[0].number);
  EXPECT_EQ("example.net", mails[0].helo);
  EXPECT_EQ("example.com", mails[1].helo);
  EXPECT_EQ(std::vector<std::string>{"bob@example.com"}, mails[1].rcptTos);
  std::string first = headerValue(split(mails[0].data).headerLines, "Message-ID");
  std::string second = headerValue(split(mails[1].data).headerLines, "Message-ID");
  EXPECT_TRUE(isMessageIdAt(first, "example.org")) << first;
  EXPECT_TRUE(isMessageIdAt(second, "example.org")) << second;
  EXPECT_NE(first, second);
}

// The catcher comes first because its port is known only once it exists. The port goes in as text
// and must come back from the settings as the same number.
TEST(SendMailDelivery, EnvironmentPointsTheCallerAtTheRelay) {
  KelBaxTestSmtpCatcher catcher;
  ScopedEnvironment environment;
  environment.set("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1");
  environment.set("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher.port()));
  // As the account operations call it.
  ASSERT_EQ(0, sendMail("example.net", getSmtpRelayHost().c_str(), getSmtpRelayPort(), sender, recipient, "s", "b"));
  EXPECT_EQ(1u, catcher.messages().size());
}

// The inner scope ends the catcher while its port number is kept. The first mail proves that the
// port did answer, so the 6 that follows comes from the server being gone.
TEST(SendMailDelivery, CatcherStopsItsServer) {
  int port = 0;
  {
    KelBaxTestSmtpCatcher catcher;
    port = catcher.port();
    ASSERT_EQ(0, sendMail("example.net", "127.0.0.1", port, sender, recipient, "s", "b"));
  }
  EXPECT_EQ(6, sendMail("example.net", "127.0.0.1", port, sender, recipient, "s", "b"));
}

} // namespace
