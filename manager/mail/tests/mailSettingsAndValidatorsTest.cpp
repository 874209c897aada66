// The address validators, the relay settings with their run-time overrides, and the pieces of
// the message format that a conversation alone would not pin down.
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"
#include <string>

#include "kelBaxBuildSettings.h"
#include "mailFormatChecks.h"
#include "mailMessageFormat.h"
#include "mailTestEnvironment.h"
#include "sendmail.h"
#include "smtpRelaySettings.h"

namespace {

// One text goes to both validators, with the result expected from each, so a row such as 9 and 0
// shows that "@" is the one difference between them.
struct ValidatorCase {
  std::string text;
  int domainResult;
  int emailResult;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. PrintToString escapes bytes such as "\x80" or "\r", which keeps the case readable in the
// output.
void PrintTo(const ValidatorCase &c, std::ostream *out) { *out << ::testing::PrintToString(c.text); }

class Validators : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(Validators, TestOnlyTheCharacters) {
  EXPECT_EQ(GetParam().domainResult, checkDomain(GetParam().text.c_str())) << GetParam().text;
  EXPECT_EQ(GetParam().emailResult, checkEmailAddress(GetParam().text.c_str())) << GetParam().text;
}

// "a@@b@" and "noatsign" pass as email addresses because the number and place of "@" are not
// judged. Bytes of 0x80 and above must be refused whether or not char is signed, and so must
// control characters and line ends, which could otherwise break out of an SMTP command line.
INSTANTIATE_TEST_SUITE_P(Characters, Validators,
                         ::testing::Values(ValidatorCase{"", 0, 0}, ValidatorCase{"Mail-1.example_org", 0, 0},
                                           ValidatorCase{"ana@example.net", 9, 0}, ValidatorCase{"a@@b@", 9, 0},
                                           ValidatorCase{"noatsign", 0, 0}, ValidatorCase{"ana+tag@example.net", 9, 9},
                                           ValidatorCase{"ana silva", 9, 9}, ValidatorCase{"ana\r\n", 9, 9},
                                           ValidatorCase{"<ana@example.net>", 9, 9}, ValidatorCase{"m\xF6ller", 9, 9},
                                           ValidatorCase{"\x80", 9, 9}, ValidatorCase{"ok.then\x01", 9, 9}));

TEST(ValidatorsNull, RejectANullPointer) {
  EXPECT_EQ(9, checkDomain(nullptr));
  EXPECT_EQ(9, checkEmailAddress(nullptr));
}

TEST(RelaySettings, BuildTimeValuesWhenTheEnvironmentIsSilent) {
  ScopedEnvironment environment;
  environment.unset("KEL_BAX_SMTP_RELAY_HOST");
  environment.unset("KEL_BAX_SMTP_RELAY_PORT");
  environment.unset("KEL_BAX_SMTP_TIMEOUT");
  EXPECT_EQ(kelBaxSmtpRelayHost, getSmtpRelayHost());
  EXPECT_EQ(kelBaxSmtpRelayPort, getSmtpRelayPort());
  EXPECT_EQ(kelBaxSmtpTimeoutSeconds, getSmtpTimeoutSeconds());

  // A variable that is set but empty counts as not set; for the port this differs from an invalid
  // text, which gives 0.
  environment.set("KEL_BAX_SMTP_RELAY_HOST", "");
  environment.set("KEL_BAX_SMTP_RELAY_PORT", "");
  EXPECT_EQ(kelBaxSmtpRelayHost, getSmtpRelayHost());
  EXPECT_EQ(kelBaxSmtpRelayPort, getSmtpRelayPort());
}

TEST(RelaySettings, EnvironmentOverridesTheHost) {
  ScopedEnvironment environment;
  environment.set("KEL_BAX_SMTP_RELAY_HOST", "mail.example.org");
  EXPECT_EQ("mail.example.org", getSmtpRelayHost());
}

// The same text is set for both variables, so one row shows how the two getters differ. "65536" is
// above the port maximum and gives port 0, yet it is a valid timeout below 86400; "86401" is too
// large for both.
struct NumberCase {
  const char *value;
  int port;
  int timeout; // -1: the build-time timeout
};

void PrintTo(const NumberCase &c, std::ostream *out) { KelBaxPrintCaseText(c.value, out); }

class RelayNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(RelayNumbers, OverrideWhenValid) {
  ScopedEnvironment environment;
  environment.set("KEL_BAX_SMTP_RELAY_PORT", GetParam().value);
  environment.set("KEL_BAX_SMTP_TIMEOUT", GetParam().value);
  EXPECT_EQ(GetParam().port, getSmtpRelayPort());
  // -1 can mark the fallback because getSmtpTimeoutSeconds never returns less than 1.
  EXPECT_EQ(GetParam().timeout < 0 ? kelBaxSmtpTimeoutSeconds : GetParam().timeout, getSmtpTimeoutSeconds());
}

// An invalid port gives 0, which sendMail refuses (6), rather than quietly using another relay.
INSTANTIATE_TEST_SUITE_P(Environment, RelayNumbers,
                         ::testing::Values(NumberCase{"2525", 2525, 2525}, NumberCase{"1", 1, 1},
                                           NumberCase{"65535", 65535, 65535}, NumberCase{"0", 0, -1},
                                           NumberCase{"65536", 0, 65536}, NumberCase{"86401", 0, -1},
                                           NumberCase{"-25", 0, -1}, NumberCase{"+25", 0, -1}, NumberCase{" 25", 0, -1},
                                           NumberCase{"25 ", 0, -1}, NumberCase{"25x", 0, -1},
                                           NumberCase{"smtp", 0, -1}, NumberCase{"99999999999999999999", 0, -1}));

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores. The wire text followed by endMarker is what ends the message.
struct EncodingCase {
  const char *name;
  std::string body;
  std::string wire;
  std::string endMarker;
};

void PrintTo(const EncodingCase &c, std::ostream *out) { KelBaxPrintCaseText(c.name, out); }

class BodyEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(BodyEncoding, UsesCrlfAndDotStuffing) {
  std::string encoded = encodeMailBody(GetParam().body);
  EXPECT_EQ(GetParam().wire, encoded);
  // The marker is chosen from the encoded body, not the raw one: "a\r" is encoded as "a\r\n",
  // which already ends its line, so only ".\r\n" may follow.
  EXPECT_EQ(GetParam().endMarker, mailEndMarker(encoded));
}

// Each "\r\n", lone "\r" and lone "\n" is one line end, so "a\r\r\nb" has two and keeps an empty
// line between a and b. A dot is doubled only at the start of a line: ".." becomes "...", while
// "z." stays as it is. An empty body needs no line end before its marker.
INSTANTIATE_TEST_SUITE_P(
    Wire, BodyEncoding,
    ::testing::Values(EncodingCase{"Empty", "", "", ".\r\n"},
                      EncodingCase{"NoFinalLineEnd", "a\nb", "a\r\nb", "\r\n.\r\n"},
                      EncodingCase{"FinalLineEnd", "a\n", "a\r\n", ".\r\n"},
                      EncodingCase{"CrlfKept", "a\r\nb\r\n", "a\r\nb\r\n", ".\r\n"},
                      EncodingCase{"LoneCarriageReturnEndsALine", "a\rb", "a\r\nb", "\r\n.\r\n"},
                      EncodingCase{"FinalCarriageReturn", "a\r", "a\r\n", ".\r\n"},
                      EncodingCase{"CarriageReturnBeforeCrlf", "a\r\r\nb", "a\r\n\r\nb", "\r\n.\r\n"},
                      EncodingCase{"LineFeedThenCarriageReturn", "a\n\rb", "a\r\n\r\nb", "\r\n.\r\n"},
                      EncodingCase{"OnlyCarriageReturns", "\r\r", "\r\n\r\n", ".\r\n"},
                      EncodingCase{"DotAfterCarriageReturn", "a\r.b\r.", "a\r\n..b\r\n..", "\r\n.\r\n"},
                      EncodingCase{"DotFirst", ".a", "..a", "\r\n.\r\n"},
                      EncodingCase{"DotLines", "x\n.\n..\n.y\nz.\n", "x\r\n..\r\n...\r\n..y\r\nz.\r\n", ".\r\n"},
                      EncodingCase{"DotAfterCrlf", "a\r\n.b", "a\r\n..b", "\r\n.\r\n"},
                      EncodingCase{"EightBitBytes", "\xF6\xE4\xFC\n", "\xF6\xE4\xFC\r\n", ".\r\n"}),
    [](const ::testing::TestParamInfo<EncodingCase> &named) { return std::string(named.param.name); });

TEST(MailDate, HasTheMailForm) {
  // The current time cannot be compared with a fixed text, so only its form is checked; the two
  // fixed times below are compared whole. 951868799 is the last second of a leap day, one second
  // before 1 March 2000.
  EXPECT_TRUE(isMailDate(formatMailDate(std::time(nullptr))));
  EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 +0000", formatMailDate(0));
  EXPECT_EQ("Tue, 29 Feb 2000 23:59:59 +0000", formatMailDate(951868799));
}

TEST(MailMessageId, IsBracketedAndFresh) {
  std::string first = makeMailMessageId("example.org");
  EXPECT_TRUE(isMessageIdAt(first, "example.org")) << first;
  // Two calls in direct succession with the same domain must differ, so an id built from the
  // domain and the clock's second alone would fail here.
  EXPECT_NE(first, makeMailMessageId("example.org"));
}

TEST(MailHeaderBlock, MustFitTheLineBuffer) {
  std::string block;
  const std::string date = formatMailDate(0);
  const std::string id = "<1@example.org>";
  ASSERT_TRUE(formatMailHeaderBlock(block, "a@b", "c@d", "s", date, id));
  // The subject "s" is one character, so fixed is the size of all the rest. Date and id are held
  // constant so that the block grows only with the subject.
  std::size_t fixed = block.size() - 1;
  // The largest block allowed is one byte less than mailLineBufferSize. If the size were 100 and
  // fixed were 60, a subject of 39 would give 99 and pass, and one of 40 would give 100 and be
  // refused. The size check that follows also requires each call to replace the text in block
  // instead of appending to it.
  EXPECT_TRUE(formatMailHeaderBlock(block, "a@b", "c@d", std::string(mailLineBufferSize - 1 - fixed, 's'), date, id));
  EXPECT_EQ(mailLineBufferSize - 1, block.size());
  EXPECT_FALSE(formatMailHeaderBlock(block, "a@b", "c@d", std::string(mailLineBufferSize - fixed, 's'), date, id));
}

} // namespace
