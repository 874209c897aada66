/*
 * Tests the configuration display, the option help and the argument splitter through what they
 * print or return. The display tests start from one sample record, change the fields they are
 * about and compare the captured standard output with literal text. The help is captured in the
 * same way, while the splitter is run over a table of arguments with the expected parts beside
 * them. Changing a label, its order or its punctuation means changing the literals here too.
 */
#include <gtest/gtest.h>

#include "kelBaxTestCaseNames.h"

#include <ostream>
#include <string>

#include "kelBaxShowCliHelp.h"
#include "kelBaxShowConfigurationValues.h"
#include "kelBaxSuboptionKeys.h"
#include "kelBaxSuboptionSplitter.h"

namespace {

// The store kind and the connection settings are left at their defaults, which the tests expect to
// mean files and no connection lines. The file names all differ, so two swapped labels or values
// would show.
kelBaxConfigurationOptionsType sampleRecord() {
  kelBaxConfigurationOptionsType record;
  record.administratorUserIdentifier = 1000;
  record.defaultEncodingAlgorithm = kelBaxMd5;
  record.privateRootDirectory = "/srv/";
  record.dataDirectory = "/srv/Data/";
  record.cookiesDirectory = "/srv/Data/Cookies/";
  record.usersDataFilename = "users";
  record.invitedUsersDataFilename = "invited.users";
  record.requestingUsersDataFilename = "requesting.users";
  record.lockedUsersDataFilename = "locked.users";
  record.projectName = "Site";
  record.smtpRelayHost = "relay.example.org";
  record.smtpRelayPort = 587;
  record.senderAddress = "accounts@example.org";
  record.webBaseUrl = "https://example.org/";
  return record;
}

// Runs the display once and returns what it printed. The result is checked only after the capture
// has ended, since a failure message is itself written to standard output and would otherwise land
// in the captured text.
std::string display(const kelBaxConfigurationOptionsType *record, kelBaxLanguageType language,
                    kelBaxErrorType expected = kelBaxOk) {
  ::testing::internal::CaptureStdout();
  const kelBaxErrorType result = KelBaxShowConfigurationValues(record, language);
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, expected);
  return output;
}

// Compares the whole output, so a missing, additional or moved line fails, as would a connection
// line for a setting that is empty.
TEST(kelBaxShowConfigurationValues, EveryLineInLabelOrder) {
  const kelBaxConfigurationOptionsType record = sampleRecord();
  EXPECT_EQ(display(&record, kelBaxEnglish), "Project name: Site.\n"
                                             "Administrator user: 1000.\n"
                                             "Default encryption algorithm: MD5.\n"
                                             "Private root directory: /srv/.\n"
                                             "Data directory: /srv/Data/.\n"
                                             "Cookies directory: /srv/Data/Cookies/.\n"
                                             "Users data filename: users.\n"
                                             "Invited users data filename: invited.users.\n"
                                             "Requesting users data filename: requesting.users.\n"
                                             "Locked users data filename: locked.users.\n"
                                             "SMTP relay host: relay.example.org.\n"
                                             "SMTP relay port: 587.\n"
                                             "Sender address: accounts@example.org.\n"
                                             "Web base URL: https://example.org/.\n"
                                             "Store: files.\n");
}

// Cuts the output at the store's label and compares everything from there to the end. That needs
// the label's word to appear nowhere earlier in the output, as find stops at the first match.
TEST(kelBaxShowConfigurationValues, TheConnectionKeysThatAreSetAfterTheStore) {
  kelBaxConfigurationOptionsType record = sampleRecord();
  record.storeKind = kelBaxStoreInPostgres;
  record.postgresHost = "/run/postgresql";
  record.postgresUser = "kelbax";
  record.postgresPasswordFile = "/etc/kelBax/role.password";
  const std::string english = display(&record, kelBaxEnglish);
  EXPECT_EQ(english.substr(english.find("Store")), "Store: postgresql.\n"
                                                   "PostgreSQL host: /run/postgresql.\n"
                                                   "PostgreSQL user: kelbax.\n"
                                                   "PostgreSQL password file: /etc/kelBax/role.password.\n");
  // With the other three set as well, all six lines must come in label order, whatever order the
  // fields were assigned in.
  record.postgresUri = "postgresql://db.example.org/accounts";
  record.postgresPort = "5433";
  record.postgresDatabase = "site";
  const std::string portuguese = display(&record, kelBaxPortuguese);
  EXPECT_EQ(portuguese.substr(portuguese.find("Armazenamento")),
            "Armazenamento: postgresql.\n"
            "URI do PostgreSQL: postgresql://db.example.org/accounts.\n"
            "Servidor PostgreSQL: /run/postgresql.\n"
            "Porta do PostgreSQL: 5433.\n"
            "Banco de dados PostgreSQL: site.\n"
            "Usuario do PostgreSQL: kelbax.\n"
            "Arquivo de senha do PostgreSQL: /etc/kelBax/role.password.\n");
}

// Tries the first value after Portuguese and a very large one, which would be negative if taken as
// a signed 32-bit number. The last check makes sure that Portuguese itself does differ; its 22
// characters are the whole first line without the line end.
TEST(kelBaxShowConfigurationValues, LanguagesBeyondPortugueseAreEnglish) {
  const kelBaxConfigurationOptionsType record = sampleRecord();
  const std::string english = display(&record, kelBaxEnglish);
  EXPECT_EQ(display(&record, static_cast<kelBaxLanguageType>(2)), english);
  EXPECT_EQ(display(&record, static_cast<kelBaxLanguageType>(4000000000u)), english);
  EXPECT_EQ(display(&record, kelBaxPortuguese).substr(0, 22), "Nome do projeto: Site.");
}

// None of the listed numbers may select MD5, Sha256 or Sha512. The line ends around the searched
// text make it match a complete line, and the streamed value tells which number failed.
TEST(kelBaxShowConfigurationValues, UnknownAlgorithmIsShownAsDes) {
  kelBaxConfigurationOptionsType record = sampleRecord();
  for (const int value : {0, 2, 3, 4, 7, -1}) {
    record.defaultEncodingAlgorithm = static_cast<kelBaxCryptAlgorithmType>(value);
    EXPECT_NE(display(&record, kelBaxEnglish).find("\nDefault encryption algorithm: Des.\n"), std::string::npos)
        << value;
  }
}

// An empty value leaves its line in place: the 15 characters are the label (12), the colon and
// space, and the period.
TEST(kelBaxShowConfigurationValues, EmptyProjectNameKeepsItsPeriod) {
  kelBaxConfigurationOptionsType record = sampleRecord();
  record.projectName.clear();
  EXPECT_EQ(display(&record, kelBaxEnglish).substr(0, 15), "Project name: .");
}

// Checks both halves of the refusal: the error code inside the helper, and that not even a first
// line was printed before it.
TEST(kelBaxShowConfigurationValues, NoRecordPrintsNothing) {
  EXPECT_EQ(display(nullptr, kelBaxEnglish, kelBaxNullPointer), "");
}

// The null record is allowed because the help does not read it. Two empty outputs would also be
// equal, so the last check ties the text to the English opening, 12 characters with its leading
// line end.
TEST(kelBaxShowCliHelp, LanguagesBeyondPortugueseAreEnglish) {
  ::testing::internal::CaptureStdout();
  KelBaxShowCliHelp(nullptr, kelBaxEnglish);
  const std::string english = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  KelBaxShowCliHelp(nullptr, static_cast<kelBaxLanguageType>(7));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), english);
  EXPECT_EQ(english.substr(0, 12), "\nTo display ");
}

// One argument and the parts expected from it. A null value and an empty one are different
// expectations: "user" has no value, "user=" has an empty one.
struct splitCase {
  const char *argument;
  const char *key;
  const char *value; // null: absent
  const char *rest;
  int index;
};

// GoogleTest finds this by the type's namespace, so it must stay beside the struct. Without it a
// parameter would be shown as raw bytes, pointers included, which can change from run to run.
void PrintTo(const splitCase &c, std::ostream *out) { KelBaxPrintCaseText(c.argument, out); }

class kelBaxSplitSuboptionTest : public ::testing::TestWithParam<splitCase> {};

TEST_P(kelBaxSplitSuboptionTest, SplitsTheBsdWay) {
  const splitCase &c = GetParam();
  const kelBaxSplitSuboptionType split = KelBaxSplitSuboption(c.argument);
  EXPECT_EQ(split.key, c.key);
  // Has to be an assertion that ends the test: going on after a mismatch could dereference an
  // empty optional.
  ASSERT_EQ(split.value.has_value(), c.value != nullptr);
  if (c.value != nullptr) {
    EXPECT_EQ(*split.value, c.value);
  }
  EXPECT_EQ(split.rest, c.rest);
  EXPECT_EQ(split.index, c.index);
}

// The less obvious cases: a space ends the key, so "user =ana" leaves "=ana" as the rest; an
// equals sign in first place belongs to the key, so "==a" gives key "=" and value "a"; only the
// first sign after that divides, so "a=b=c" has value "b=c". Separators around the parts are
// dropped, but the two spaces inside "Maria  Silva" stay. Names match in full and by case, hence
// -1 for "Key" and "configurationx". The uid key is still recognised, although its rule allows no
// value.
INSTANTIATE_TEST_SUITE_P(
    Arguments, kelBaxSplitSuboptionTest,
    ::testing::Values(
        splitCase{"user=ana", "user", "ana", "", kelBaxUserSuboption}, splitCase{"", "", nullptr, "", -1},
        splitCase{" ,\t", "", nullptr, "", -1}, splitCase{"user", "user", nullptr, "", kelBaxUserSuboption},
        splitCase{"user,language=x", "user", nullptr, "language=x", kelBaxUserSuboption},
        splitCase{"user =ana", "user", nullptr, "=ana", kelBaxUserSuboption},
        splitCase{"user=", "user", "", "", kelBaxUserSuboption},
        splitCase{"user=,ana", "user", "", "ana", kelBaxUserSuboption}, splitCase{"=ana", "=ana", nullptr, "", -1},
        splitCase{"==a", "=", "a", "", -1}, splitCase{"a=b=c", "a", "b=c", "", -1},
        splitCase{"\t, username=Ana \t Maria  Silva", "username", "Ana", "Maria  Silva", kelBaxUsernameSuboption},
        splitCase{"key=x,, ", "key", "x", "", kelBaxKeySuboption}, splitCase{"Key=x", "Key", "x", "", -1},
        splitCase{"friend-email=a@b", "friend-email", "a@b", "", kelBaxFriendEmailSuboption},
        splitCase{"uid=7", "uid", "7", "", kelBaxUidSuboption},
        splitCase{"configurationx=1", "configurationx", "1", "", -1}));

} // namespace
