// The account of a session's nickname, found by its text in the users file: the right line, and never
// a line where the nickname's text is another field.
#include <gtest/gtest.h>

#include <string>

#include "kelBaxTestDataDirectory.h"
#include "kelBaxWebSessionAccount.h"

namespace {

struct findCase {
  const char *name;
  std::string users;
  const char *nickname;
  bool found;
  std::uint64_t userId;
};

std::string filler(std::size_t bytes) {
  // Accounts of 64 bytes each, ids from 100, up to bytes.
  std::string lines;
  for (std::uint64_t id = 100; lines.size() + 64 <= bytes; ++id) {
    std::string line = std::to_string(id) + ":filler" + std::to_string(id) + ":x:3:Filler:f@example.org";
    line.resize(63, 'g');
    lines += line + "\n";
  }
  return lines;
}

// A line that starts 20 bytes before the first mebibyte's end, after a long file.
std::string acrossTheFirstRead() {
  std::string lines = filler((1 << 20) - 20);
  lines += std::string((1 << 20) - 20 - lines.size(), '\n');
  return lines + "7:carla.lima:x:2:Carla Lima:carla@example.org\n9:last:x:3:Last:last@example.org";
}

class kelBaxFindAccountTest : public ::testing::TestWithParam<findCase> {};

TEST_P(kelBaxFindAccountTest, FindsTheAccountWhoseNicknameFieldItIs) {
  const findCase &row = GetParam();
  kelBaxTestDataDirectory data;
  data.writeFile("users", row.users);
  const std::optional<kelBaxUserDataType> account = KelBaxFindAccountOfNickname(data.configuration_, row.nickname);
  ASSERT_EQ(account.has_value(), row.found);
  if (row.found) {
    EXPECT_EQ(account->userId, row.userId);
    EXPECT_EQ(account->nickname, row.nickname);
  }
}

const findCase findCases[] = {
    {"onlyLineWithoutNewline", "0:ana.silva:x:1:Ana Silva:ana@example.org", "ana.silva", true, 0},
    {"lastLineWithoutNewline", "0:ana.silva:x:1:Ana Silva:ana@example.org\n4:bia:x:3:Bia:bia@example.org", "bia", true,
     4},
    // Its text is first a name, then a nickname.
    {"nameBeforeNickname", "0:ana.silva:x:1:bia:ana@example.org\n4:bia:x:3:Bia:bia@example.org\n", "bia", true, 4},
    {"onlyAsAName", "0:ana.silva:x:1:bia:ana@example.org\n", "bia", false, 0},
    {"aLongerNicknameIsNotIt", "0:ana.silva:x:1:Ana:ana@example.org\n", "ana", false, 0},
    {"acrossTheFirstMebibyte", acrossTheFirstRead(), "carla.lima", true, 7},
    {"lastAfterALongFile", acrossTheFirstRead(), "last", true, 9},
    {"empty", "", "ana.silva", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, kelBaxFindAccountTest, ::testing::ValuesIn(findCases),
                         [](const ::testing::TestParamInfo<findCase> &named) { return std::string(named.param.name); });

TEST(kelBaxFindAccountTest, NoUsersFileIsNobody) {
  kelBaxTestDataDirectory data;
  EXPECT_FALSE(KelBaxFindAccountOfNickname(data.configuration_, "ana.silva").has_value());
}

} // namespace
